// Timing and payloads shared by the bare engine floors and the bridge benchmark, so that both
// sides of every ratio are measured by the same code in the page.
(function () {
  // The page clock ticks in whole milliseconds here: calls are timed in batches and each
  // batch's mean per call is one sample.
  async function latency(call, options) {
    const perBatch = options.perBatch || 10;
    const batches = options.batches;
    for (let i = 0; i < (options.warmup === undefined ? perBatch : options.warmup); i++) {
      await call();
    }
    const samples = [];
    for (let b = 0; b < batches; b++) {
      const start = performance.now();
      for (let i = 0; i < perBatch; i++) await call();
      samples.push((performance.now() - start) / perBatch);
    }
    samples.sort((a, b) => a - b);
    const at = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
    return { p50: at(0.5), p99: at(0.99), samples: samples.length * perBatch };
  }

  // The median duration of `rounds` single calls (for calls long enough to time one by one).
  async function median(call, rounds) {
    const times = [];
    for (let i = 0; i < rounds; i++) {
      const start = performance.now();
      await call();
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)];
  }

  // ASCII text of exactly `length` characters, nothing in it that JSON escapes.
  function text(length) {
    const unit = 'The quick brown fox jumps over the lazy dog 0123456789. ';
    return unit.repeat(Math.ceil(length / unit.length)).slice(0, length);
  }

  // A JSON object of about `bytes` bytes shaped like application data: records with numbers,
  // short strings, a flag, a list and some prose.
  function records(bytes) {
    const items = [];
    let size = 12;
    for (let i = 0; size < bytes; i++) {
      const item = {
        id: i,
        title: 'Item number ' + i,
        done: i % 3 === 0,
        score: (i * 7.25) % 100,
        tags: ['alpha', 'beta', 'tag' + (i % 17)],
        note: 'Plain text note for the item, with ünïcödé and "quotes" ' + i
      };
      size += JSON.stringify(item).length + 1;
      items.push(item);
    }
    return { items: items };
  }

  // Bytes with a pattern, so that a transport that drops or reorders them shows it.
  function bytes(length) {
    const data = new Uint8Array(length);
    for (let i = 0; i < length; i += 4096) data[i] = (i >> 12) & 255;
    return data;
  }

  // Calls per batch for the sub-millisecond round trips: with a clock of whole milliseconds, 50
  // calls give each sample a resolution of 0.02 ms, fine enough for ratios near 1.
  const smallBatch = 50;

  window.__pivloBench = {
    latency: latency, median: median, text: text, records: records, bytes: bytes, smallBatch: smallBatch
  };
})();
