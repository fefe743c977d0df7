#ifdef GL_ES
precision mediump int;
precision mediump float;
#endif

uniform sampler2D frame;
uniform float radius;
uniform vec2 size;
uniform vec3 backgroundRGB;
varying vec2 tex;

// Signed distance from p (relative to the centre) to a box of half size b with rounded corners.
float roundedBoxSDF(vec2 p, vec2 b, float r) {
  return length(max(abs(p) - b + r, 0.0)) - r;
}

void main() {
  vec2 p = gl_FragCoord.xy - size / 2.0;
  float d = roundedBoxSDF(p, size / 2.0, radius);
  float c = 1.0 - smoothstep(0.0, 2.0, d);
  // The frame holds blue, green, red bytes.
  vec3 f = texture2D(frame, tex).bgr;
  gl_FragColor = vec4(backgroundRGB * (1.0 - c) + f * c, (1.0 - c) + c * c);
}
