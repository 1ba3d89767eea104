// Node's built-in URL on the addresses of inputs.json: parse + href, ns per
// address, printed in the same shape as url_bench's figures.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const here = dirname(fileURLToPath(import.meta.url));
const { base, cases } = JSON.parse(readFileSync(join(here, "inputs.json"), "utf8"));
const minTimeNs = Number(process.env.MIN_TIME_MS ?? 500) * 1e6;

function parseHref(c) {
  return (c.relative ? new URL(c.input, base) : new URL(c.input)).href.length;
}

function measure(fn) {
  let sink = 0;
  for (let i = 0; i < 20000; i++) sink += fn(); // warm up the JIT
  let iterations = 1000;
  for (;;) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < iterations; i++) sink += fn();
    const elapsed = Number(process.hrtime.bigint() - start);
    if (elapsed >= minTimeNs) return { nsPerOp: elapsed / iterations, sink };
    iterations *= 2;
  }
}

console.log(`node ${process.version} URL (parse + href)`);
for (const c of cases) {
  const { nsPerOp } = measure(() => parseHref(c));
  console.log(`node/parse_href/${c.name}`.padEnd(44) + `${nsPerOp.toFixed(1).padStart(10)} ns`);
}
const all = measure(() => cases.reduce((n, c) => n + parseHref(c), 0));
console.log(`node/parse_href/all_inputs`.padEnd(44) + `${all.nsPerOp.toFixed(1).padStart(10)} ns` +
            `  (${(all.nsPerOp / cases.length).toFixed(1)} ns per address)`);
