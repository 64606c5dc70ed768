// Helpers of the page-lifetime pages: reporting to the test host, waiting, and
// one round through every kind of bridge traffic.
window.e2eChecks = (function () {
  const bridge = window.__nativeBridge;

  function report(name, ok, detail) {
    return bridge.invoke('plugin:e2e|report', { name, ok: !!ok, detail: String(detail ?? '') });
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  async function waitFor(done, ms) {
    const end = Date.now() + ms;
    while (!done() && Date.now() < end) await sleep(20);
    return done();
  }

  function describe(error) {
    return error && error.message ? error.message : JSON.stringify(error);
  }

  // Application and plugin commands, a byte reply fetched by the page, a raw
  // byte payload, a channel and an event: [all worked, what came back].
  async function commandsWork() {
    try {
      const arch = await bridge.invoke('get_desktop_arch');
      const status = await bridge.invoke('sentry_status');
      const name = await bridge.invoke('plugin:app|name');
      // A small reply is fetched; a large one comes through the web process.
      let bigOk = true;
      for (const size of [300, (1 << 20) + 3]) {
        const big = await bridge.invoke('plugin:e2e|big_bytes', { size });
        bigOk = bigOk && big.length === size && big.every((b, i) => b === ((i * 31 + 7) & 255));
      }
      const raw = await bridge.invoke('plugin:e2e|bytes', new Uint8Array([1, 2, 3]));
      const streamed = [];
      const channel = new bridge.Channel((m) => streamed.push(m.index));
      await bridge.invoke('plugin:e2e|channel_burst', { count: 5, onEvent: channel });
      await waitFor(() => streamed.length >= 5, 5000);
      let events = 0;
      const handler = bridge.transformCallback(() => { events += 1; });
      const listener = await bridge.invoke('plugin:event|listen', { event: 'e2e://check', target: { kind: 'Any' }, handler });
      await bridge.invoke('plugin:e2e|emit', { event: 'e2e://check', payload: null });
      await waitFor(() => events >= 1, 5000);
      await bridge.invoke('plugin:event|unlisten', { event: 'e2e://check', eventId: listener });
      const ok = arch === 'x86_64' && status.compiled === false && name === 'Orvanel' && bigOk &&
        JSON.stringify(raw) === '[1,2,3]' && JSON.stringify(streamed) === '[0,1,2,3,4]' && events === 1;
      return [ok, JSON.stringify([arch, status, name, bigOk, raw, streamed, events])];
    } catch (error) {
      return [false, 'refused: ' + describe(error)];
    }
  }

  return { bridge, report, sleep, waitFor, describe, commandsWork };
})();
