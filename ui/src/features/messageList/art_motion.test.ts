import { expect, it } from 'vitest';
import { ART_BEAT_S, ART_LOOPS, ART_STYLE, loop_cycle_s, loop_frames, out_and_back } from './art_motion';

it.each([
  // loop period, keyframe cycle, beats in it
  [4, 52, 40],
  [5, 65, 50],
])('a %s s loop is drawn on the beat over a %s s cycle of whole loops', (period, cycle, beats) => {
  expect(loop_cycle_s(period)).toBe(cycle);
  expect((cycle / period) % 1).toBe(0);
  const loop = ART_LOOPS.find((l) => l.period === period)!;
  const frames = loop_frames(loop);
  expect(frames).toHaveLength(beats);
  // Every keyframe falls on a beat, so the art's parts change on the same updates.
  for (const f of frames) {
    const t = f.offset * cycle;
    expect(Math.abs(t / ART_BEAT_S - Math.round(t / ART_BEAT_S))).toBeLessThan(1e-9);
  }
});

it('the frames show the loops where they are at each beat, within their reach', () => {
  const [float, glide] = ART_LOOPS.map(loop_frames);
  expect(float.slice(0, 4).map((f) => f.transform)).toEqual([
    'translateY(0px)',
    'translateY(-2.6px)', // 1.3 s into the 4 s loop, on the way up
    'translateY(-2.8px)', // 2.6 s: on the way back
    'translateY(-0.2px)',
  ]);
  expect(float.some((f) => f.transform === 'translateY(-4px)')).toBe(true); // the top of the loop, at 26 s
  expect(glide[2].transform).toBe('translate(-2.88px, 2.88px)'); // 2.6 s: just past half of the 5 s loop
  expect(out_and_back(0.25)).toBe(0.5);
  expect(out_and_back(1.5)).toBe(1);
});

it('nothing moves when the system asks for reduced motion', () => {
  const parts = ART_STYLE.slice(ART_STYLE.indexOf('@media'));
  expect(parts.startsWith('@media (prefers-reduced-motion: no-preference)')).toBe(true);
  expect(ART_STYLE.slice(0, ART_STYLE.indexOf('@media'))).not.toMatch(/animation:/);
  expect(parts).toMatch(/\.art-letter\{animation:art-float 52s step-end infinite\}/);
  expect(parts).toMatch(/\.art-plane\{animation:art-glide 65s step-end infinite\}/);
});
