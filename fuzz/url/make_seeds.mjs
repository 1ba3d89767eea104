// Writes the URL inputs of the web-platform-tests data as libFuzzer seeds.
//   node fuzz/url/make_seeds.mjs <shared-dir>/wpt <out-dir>
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [wpt, out] = process.argv.slice(2);
if (!wpt || !out) {
  console.error("usage: make_seeds.mjs <wpt-dir> <out-dir>");
  process.exit(2);
}
const read = (name) => JSON.parse(readFileSync(join(wpt, name), "utf8"));
const seeds = new Set();
for (const c of read("urltestdata.json")) {
  if (typeof c !== "object") continue;
  seeds.add(c.input);
  if (c.base) seeds.add(c.base);
}
for (const c of read("toascii.json")) if (typeof c === "object") seeds.add(`https://${c.input}/x`);
const setters = read("setters_tests.json");
for (const [name, cases] of Object.entries(setters)) {
  if (name === "comment") continue;
  for (const c of cases) {
    seeds.add(c.href);
    seeds.add(c.new_value);
  }
}
mkdirSync(out, { recursive: true });
let i = 0;
for (const seed of seeds) writeFileSync(join(out, `seed-${i++}`), seed);
console.log(`${i} seeds in ${out}`);
