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

// Wall and CPU time per call, like Google Benchmark's Time and CPU columns
// (CPU time is the figure to compare on a busy machine).
function measure(fn) {
  let sink = 0;
  for (let i = 0; i < 20000; i++) sink += fn(); // warm up the JIT
  let iterations = 1000;
  for (;;) {
    const cpuStart = process.cpuUsage();
    const start = process.hrtime.bigint();
    for (let i = 0; i < iterations; i++) sink += fn();
    const elapsed = Number(process.hrtime.bigint() - start);
    const cpu = process.cpuUsage(cpuStart);
    if (elapsed >= minTimeNs) {
      return { nsPerOp: elapsed / iterations, cpuNsPerOp: ((cpu.user + cpu.system) * 1000) / iterations, sink };
    }
    iterations *= 2;
  }
}
const row = (name, m) =>
  name.padEnd(44) + `${m.nsPerOp.toFixed(0).padStart(8)} ns ${m.cpuNsPerOp.toFixed(0).padStart(10)} ns`;

console.log(`node ${process.version} URL (parse + href)`);
console.log("Benchmark".padEnd(44) + "    Time".padStart(11) + "CPU".padStart(14));
for (const c of cases) console.log(row(`node/parse_href/${c.name}`, measure(() => parseHref(c))));
const all = measure(() => cases.reduce((n, c) => n + parseHref(c), 0));
console.log(row("node/parse_href/all_inputs", all) +
            `  (${(all.cpuNsPerOp / cases.length).toFixed(0)} ns CPU per address)`);
