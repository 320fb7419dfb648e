// The welcome card's art moves on one beat. Without a GPU every visible
// change costs the web engine and the window a whole update (style, paint,
// the copy to the window, and the frame clock kept running for a while
// after it), some milliseconds of processor time whatever the size of the
// change. The sparkles must change every 1.3 s (each twinkles over 2.6 s,
// the second half a period later), so the letter's and the plane's loops
// are drawn on those same updates: each frame shows where the smooth loop
// is at that moment, and nothing else ever wakes the page.
export const ART_BEAT_S = 1.3;

interface Loop {
  name: string;
  part: string; // the art's class, after "art-"

  period: number; // seconds
  at: (phase: number) => string; // the transform at a point of the loop, 0..1
}

// Out and back in one period: 0 at the ends, 1 half way.
export function out_and_back(phase: number): number {
  const p = phase - Math.floor(phase);
  return p < 0.5 ? 2 * p : 2 - 2 * p;
}

function px(v: number): string {
  const r = Math.round(v * 100) / 100;
  return `${r === 0 ? 0 : r}px`;
}

export const ART_LOOPS: Loop[] = [
  // The letter floats 4 px up and back every 4 s.
  { name: 'float', part: 'letter', period: 4, at: (p) => `translateY(${px(-4 * out_and_back(p))})` },
  // The plane glides 3 px left and down and back every 5 s.
  { name: 'glide', part: 'plane', period: 5, at: (p) => `translate(${px(-3 * out_and_back(p))}, ${px(3 * out_and_back(p))})` },
];

function gcd(a: number, b: number): number {
  return b === 0 ? a : gcd(b, a % b);
}

// How long until a loop and the beat line up again: the length of the
// keyframe cycle that draws the loop on the beat (52 s for 4 s, 65 s for 5 s).
export function loop_cycle_s(period: number): number {
  const tenths = Math.round(period * 10);
  const beat = Math.round(ART_BEAT_S * 10);
  return (tenths * beat) / gcd(tenths, beat) / 10;
}

// One keyframe per beat over the loop's cycle; the animation runs with
// step-end timing, so each value holds until the next beat.
export function loop_frames(loop: Loop): { offset: number; transform: string }[] {
  const cycle = loop_cycle_s(loop.period);
  const beats = Math.round(cycle / ART_BEAT_S);
  return Array.from({ length: beats }, (_, k) => ({
    offset: k / beats,
    transform: loop.at((k * ART_BEAT_S) / loop.period),
  }));
}

function percent(offset: number): string {
  return `${Math.round(offset * 1e6) / 1e4}%`;
}

// The style sheet of the art's loops: the keyframes, and each part's
// animation of the cycle's length, none of it when the system asks for
// reduced motion.
export function art_style(): string {
  const keyframes: string[] = [];
  const parts: string[] = [];
  for (const loop of ART_LOOPS) {
    const frames = loop_frames(loop)
      .map((f) => `${percent(f.offset)}{transform:${f.transform}}`)
      .join('');
    keyframes.push(`@keyframes art-${loop.name}{${frames}}`);
    parts.push(`.art-${loop.part}{animation:art-${loop.name} ${loop_cycle_s(loop.period)}s step-end infinite}`);
  }
  return `${keyframes.join('\n')}\n@media (prefers-reduced-motion: no-preference){${parts.join('')}}`;
}

export const ART_STYLE = art_style();
