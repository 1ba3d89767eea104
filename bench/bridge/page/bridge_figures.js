// The bridge's side of every figure, run in the application's page through the whole bridge.
// Each function mirrors its floor in floors.js: same payloads, same batches, same clock.
(function () {
  const bench = window.__pivloBench;
  const internals = window.__SHELL_INTERNALS__;
  const MiB = 1024 * 1024;
  const latency = (call, perBatch, calls) =>
    bench.latency(call, { perBatch: perBatch, batches: Math.max(1, Math.round(calls / perBatch)) });
  let records = null;
  let bytes16 = null;
  const texts = {};

  // An event listener of the page's own, through the event plugin as a page library does it.
  let pending = null;
  let listening = null;
  function listen() {
    if (!listening) {
      const handler = internals.transformCallback(function (event) {
        const done = pending;
        pending = null;
        if (done) done(event.payload);
      });
      listening = internals.invoke('plugin:event|listen', {
        event: 'bench://payload',
        target: { kind: 'Any' },
        handler: handler
      });
    }
    return listening;
  }

  window.__pivloBridgeFigures = {
    trivial: async (calls) => (await latency(() => internals.invoke('plugin:bench|ping'), bench.smallBatch, calls)).p50,
    refused: async (calls) =>
      (await latency(() => internals.invoke('plugin:bench|nope').catch(() => 0), bench.smallBatch, calls)).p50,
    optionsFetch: async (calls) =>
      (await latency(async () => (await fetch('ipc://localhost/x', { method: 'OPTIONS' })).text(), bench.smallBatch, calls)).p50,

    jsonEcho1MiB: async (calls) => {
      records = records || bench.records(MiB);
      return (await latency(() => internals.invoke('plugin:bench|echo', records), 2, calls)).p50;
    },

    raw16MiB: async (rounds) => {
      bytes16 = bytes16 || bench.bytes(16 * MiB);
      return bench.median(async () => {
        const back = await internals.invoke('plugin:bench|echo', bytes16);
        if (back.byteLength !== bytes16.length) throw new Error('short echo');
      }, rounds);
    },

    // Emits a text payload of `size` characters and waits for the page's own listener.
    event: async (size, perBatch, calls) => {
      await listen();
      const text = (texts[size] = texts[size] || bench.text(size));
      const once = async () => {
        const arrived = new Promise((resolve) => { pending = resolve; });
        const emitted = internals.invoke('plugin:event|emit', { event: 'bench://payload', payload: text });
        const payload = await arrived;
        await emitted;
        if (payload.length !== text.length) throw new Error('payload changed');
      };
      return perBatch === 0 ? bench.median(once, calls) : (await latency(once, perBatch, calls)).p50;
    }
  };
})();
