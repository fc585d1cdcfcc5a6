#pragma once
// Easing curves over 0..1 for the interface's motion; the input is clamped to 0..1 first.

float ease_smooth(float t);  // smoothstep
float ease_out_quint(float t);
float ease_out_cubic(float t);
float ease_spring(float t);
// Overshoots to about 1.12 before settling at 1.
float ease_out_back(float t);
