#ifdef GL_ES
precision mediump int;
precision mediump float;
#endif

attribute vec3 pos;
attribute vec2 tex_coords;
varying vec2 tex;

void main() {
  gl_Position = vec4(pos, 1.0);
  tex = tex_coords;
}
