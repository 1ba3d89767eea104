// Differential check: our parser (through url_cli) against Node's built-in URL.
// Inputs come from a small random generator over URL-ish tokens plus, if
// given, a corpus folder (e.g. the libFuzzer corpus). Prints each mismatch and
// a summary; decide per mismatch whose bug it is (the WPT data is the referee).
//
//   node fuzz/url/differential.mjs <url_cli> [count] [corpus-dir]
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const [cli, countArg = "20000", corpus] = process.argv.slice(2);
if (!cli) {
  console.error("usage: differential.mjs <url_cli> [count] [corpus-dir]");
  process.exit(2);
}
const BASE = "https://app.pivlo.io/projects/42?tab=files#top";

// A deterministic generator so that a mismatch can be reproduced.
let seed = 0x2545f491;
const random = (n) => {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed % n;
};
const TOKENS = [
  "http:", "https:", "file:", "ws:", "wss:", "ftp:", "sc:", "blob:", "pivlo:", "data:", "javascript:",
  "//", "/", "\\", "@", ":", "[", "]", "::", "?", "#", ".", "..", "%2e", "%2E", "%", "%41", "%zz",
  "a", "B", "0", "1", "9", "0x", "0X", "077", "255", "256", "4294967295", "4294967296", "65535", "65536",
  "localhost", "app.pivlo.io", "xn--", "xn--zca", "C:", "C|", "c", " ", "\t", "\u0000", "\u001f", "\u007f",
  "ß", "\u200d", "\uff0e", "\u3002", "é", "☃", "\ud83d\ude00", "\ufffd", "^", "|", "<", ">", "'", "\"",
  "`", "{", "}", "=", "&", "+", "::ffff:", "1.2.3.4", "[::1]", "user", "pass", "8080",
];
function generate() {
  let s = "";
  const n = 1 + random(12);
  for (let i = 0; i < n; i++) s += TOKENS[random(TOKENS.length)];
  return s;
}

const inputs = [];
for (let i = 0; i < Number(countArg); i++) inputs.push(generate());
if (corpus) {
  for (const name of readdirSync(corpus)) {
    inputs.push(readFileSync(join(corpus, name)).toString("utf8"));
  }
}
// One input per line: newlines are removed by both parsers anyway.
const lines = inputs.map((s) => s.replace(/[\n\r]/g, ""));

function ours(base) {
  const args = base ? [base] : [];
  const run = spawnSync(cli, args, { input: lines.join("\n") + "\n", maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(`url_cli failed: ${run.stderr}`);
  return run.stdout.toString("utf8").split("\n").slice(0, lines.length);
}
function node(input, base) {
  try {
    return base ? new URL(input, base).href : new URL(input).href;
  } catch {
    return "FAIL";
  }
}

// Known differences: where Node 20 follows an older edition of the URL
// standard (the web-platform-tests data sides with us), and Node bugs found
// here. Each is checked by rewriting one answer and comparing again.
const KNOWN = [
  {
    name: "'^' in paths: now percent-encoded (urltestdata: \"foo://host/ ...^\" -> %5E)",
    explains: (input, ours, theirs) => {
      if (theirs === "FAIL") return false;
      const end = ours.search(/[?#]/) === -1 ? ours.length : ours.search(/[?#]/);
      return ours.slice(0, end).replaceAll("%5E", "^") + ours.slice(end) === theirs;
    },
  },
  {
    name: "ASCII hosts with xn-- labels: now only lower-cased (toascii: \"xn--a\" -> \"xn--a\")",
    explains: (input, ours, theirs) => theirs === "FAIL" && /xn--/i.test(hostOf(ours)),
  },
  {
    name: "space before ? or # in an opaque path: now %20 (urltestdata: \"non-special:opaque  ?hi\")",
    explains: (input, ours, theirs) => theirs !== "FAIL" && ours.replace(/%20(?=[?#])/, " ") === theirs,
  },
  {
    // A Node 20 bug, not a change of standard: "http://a/b/.e/c/." keeps its
    // final "." segment (yet "http://a/b/." is right).
    name: "final '.' segment kept after an earlier '.x' segment (Node bug: \"http://a/b/.e/c/.\")",
    explains: (input, ours, theirs) => /\/\.(?=$|[?#])/.test(theirs) &&
      ours === theirs.replace(/\/\.(?=$|[?#])/, "/"),
  },
  {
    // Node bug: "ht:/a/.." gives "ht:/" but "ht:/a/../.." gives "ht:"; the
    // last ".." leaves an empty segment, so both are "ht:/".
    name: "'..' climbing above the root of a host-less path drops the '/' (Node bug: \"ht:/a/../..\")",
    explains: (input, ours, theirs) => theirs !== "FAIL" && /\.\.$|%2e$/i.test(input.split(/[?#]/)[0]) &&
      ours.replace(/^([^:]*:)\/(?=$|[?#])/, "$1") === theirs,
  },
];
function hostOf(href) {
  const match = /^[a-z][a-z0-9+.-]*:\/\/(?:[^@\/]*@)?(\[[^\]]*\]|[^\/:?#]*)/.exec(href);
  return match ? match[1] : "";
}
const known = new Map(KNOWN.map((k) => [k.name, 0]));
let unexplained = 0;
let total = 0;
for (const base of [undefined, BASE]) {
  const results = ours(base);
  lines.forEach((input, i) => {
    // Both sides see the input as UTF-8 text (lone surrogates become U+FFFD).
    const theirs = node(input, base);
    if (results[i] === theirs) return;
    ++total;
    const reason = KNOWN.find((k) => { try { return k.explains(input, results[i], theirs); } catch { return false; } });
    if (reason) {
      known.set(reason.name, known.get(reason.name) + 1);
    } else if (unexplained++ < 50) {
      console.log(`MISMATCH ${JSON.stringify(input)}${base ? " against base" : ""}\n  ours: ${results[i]}\n  node: ${theirs}`);
    }
  });
}
console.log(`${lines.length} inputs x 2 (alone, against ${BASE}): ${total} differ from Node`);
for (const [name, count] of known) console.log(`  ${count} known: ${name}`);
console.log(`  ${unexplained} unexplained`);
process.exit(unexplained === 0 ? 0 : 1);
