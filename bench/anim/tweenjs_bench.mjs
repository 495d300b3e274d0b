// The same work as anim_tween_bench with @tweenjs/tween.js: 10,000 tweens of one number each,
// from 0 to 100 + i % 7 over 1 + (i % 10) / 10 seconds, eases in the same order, frames of 1/60 s.
//   node tweenjs_bench.mjs <path to tween.cjs> [tweens] [frames] [warmup]
import { createRequire } from 'module';
const require = createRequire(import.meta.url);
const TWEEN = require(process.argv[2]);
const tweens = Number(process.argv[3] ?? 10000);
const frames = Number(process.argv[4] ?? 40);
const warmup = Number(process.argv[5] ?? 10);
const E = TWEEN.Easing;
const eases = [E.Linear.None, E.Quadratic.Out, E.Cubic.InOut, E.Sinusoidal.In,
               E.Exponential.Out, E.Circular.InOut, E.Bounce.Out, E.Quartic.In];

const group = new TWEEN.Group();
const objects = [];
for (let i = 0; i < tweens; ++i) {
  const o = { x: 0 };
  objects.push(o);
  const t = new TWEEN.Tween(o).to({ x: 100 + (i % 7) }, (1 + (i % 10) / 10) * 1000).easing(eases[i % 8]).start(0);
  group.add(t);
}
const ns = [];
for (let f = 0; f < warmup + frames; ++f) {
  const time = ((f + 1) * 1000) / 60;
  const start = process.hrtime.bigint();
  group.update(time);
  const stop = process.hrtime.bigint();
  if (f >= warmup) ns.push(Number(stop - start) / tweens);
}
ns.sort((a, b) => a - b);
let sum = 0;
for (const o of objects) sum += o.x;
console.log(`ns_per_tween=${ns[Math.floor(ns.length / 2)].toFixed(2)} checksum=${sum.toFixed(4)}`);
