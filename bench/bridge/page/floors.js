// The engine's floors for the bridge's figures, run in a bare WebKitGTK page: a custom-scheme
// echo (the floor of the `ipc` scheme), a script message with reply (the engine's fastest round
// trip) and a script message answered by a script evaluation (the floor of the message channel
// and of event delivery). Posts { figure: milliseconds } to the "done" handler.
(async function () {
  const bench = window.__pivloBench;
  const config = window.__pivloBenchConfig;
  const handlers = window.webkit.messageHandlers;
  const results = {};
  const MiB = 1024 * 1024;

  // The same headers as the bridge's transport: the invoke key is 20 characters, callback ids
  // are random 32-bit numbers.
  function schemeCall(body, contentType) {
    const headers = new Headers();
    headers.set('Content-Type', contentType);
    headers.set('Shell-Callback', String(2845551829));
    headers.set('Shell-Error', String(3902246051));
    headers.set('Shell-Invoke-Key', 'k#Hb2e.N@x:4pQv!Zs7w');
    return fetch('echo://localhost/plugin%3Abench%7Cecho', { method: 'POST', body: body, headers: headers })
      .then(function (response) {
        const ok = response.headers.get('Shell-Response') === 'ok';
        const type = (response.headers.get('Content-Type') || '').split(',')[0];
        const read = type === 'application/json' ? response.json() : response.arrayBuffer();
        return read.then(function (value) {
          if (!ok) throw new Error('echo failed');
          return value;
        });
      });
  }
  const jsonEcho = (value) => schemeCall(JSON.stringify(value), 'application/json');

  let settle = null;
  window.__pivloFloorAnswer = function (value) {
    const done = settle;
    settle = null;
    done(value);
  };
  // Native evaluates `__pivloFloorAnswer(<the posted text>)` in the page.
  const evaluateEcho = (text) =>
    new Promise(function (resolve) {
      settle = resolve;
      handlers.evaluate.postMessage(text);
    });
  const replyEcho = (text) => handlers.reply.postMessage(text);

  const small = { calls: config.calls };
  const latency = (call, perBatch, calls) =>
    bench.latency(call, { perBatch: perBatch, batches: Math.max(1, Math.round(calls / perBatch)) });

  // 64 bytes of JSON: {"data":"…"} with 53 characters of text.
  const json64 = { data: bench.text(53) };
  const text64 = JSON.stringify(json64);
  const records = bench.records(MiB);
  const bytes16 = bench.bytes(16 * MiB);
  const text1 = JSON.stringify(bench.text(MiB));
  const text16 = JSON.stringify(bench.text(16 * MiB));

  results['floor.scheme_echo_64B.p50_ms'] = (await latency(() => jsonEcho(json64), bench.smallBatch, small.calls)).p50;
  results['floor.scheme_json_echo_1MiB.p50_ms'] =
    (await latency(() => jsonEcho(records), 2, config.bigCalls)).p50;
  results['floor.scheme_echo_16MiB.ms'] = await bench.median(async function () {
    const back = await schemeCall(bytes16, 'application/octet-stream');
    if (back.byteLength !== bytes16.length) throw new Error('short echo');
  }, config.hugeRounds);

  results['floor.message_evaluate_64B.p50_ms'] =
    (await latency(() => evaluateEcho(text64), bench.smallBatch, small.calls)).p50;
  results['floor.message_evaluate_1MiB.p50_ms'] =
    (await latency(() => evaluateEcho(text1), 2, config.bigCalls)).p50;
  results['floor.message_evaluate_16MiB.ms'] = await bench.median(() => evaluateEcho(text16), config.hugeRounds);

  results['floor.message_reply_64B.p50_ms'] = (await latency(() => replyEcho(text64), bench.smallBatch, small.calls)).p50;
  results['floor.message_reply_1MiB.p50_ms'] = (await latency(() => replyEcho(text1), 2, config.bigCalls)).p50;

  handlers.done.postMessage(JSON.stringify(results));
})().catch(function (e) {
  window.webkit.messageHandlers.done.postMessage(JSON.stringify({ error: String(e) }));
});
