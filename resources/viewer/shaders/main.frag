#ifdef GL_ES
precision mediump int;
precision mediump float;
#endif

// The frames' bytes are B, G, R, A and are uploaded as RGBA: exchanging red and blue restores
// the true colours.
uniform sampler2D frame;
varying vec2 tex;

void main() {
  gl_FragColor = texture2D(frame, tex).bgra;
}
