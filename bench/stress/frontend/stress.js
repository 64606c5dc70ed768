// 20,000 calls in flight at once through the real bridge, twice: a command
// answered on the main thread, and one answered from the worker pool after
// it sent one channel message. Every call must come back (with its own
// reply, or refused); each run is reported as one line.
(function () {
  const bridge = window.__nativeBridge;
  const report = (name, detail) => bridge.invoke('plugin:e2e|report', { name, ok: true, detail });
  const count = 20000;

  async function burst(name, call, isOwnReply) {
    const t0 = performance.now();
    const settled = await Promise.allSettled(Array.from({ length: count }, (_, i) => call(i)));
    const ms = performance.now() - t0;
    let answered = 0, refused = 0, own = 0;
    settled.forEach((result, i) => {
      if (result.status === 'fulfilled') {
        answered++;
        if (isOwnReply(result.value, i)) own++;
      } else {
        refused++;
      }
    });
    await report(name, `sent=${count} answered=${answered} refused=${refused} own_reply=${own} ` +
      `lost=${count - answered - refused} ms=${ms.toFixed(0)}`);
  }

  async function run() {
    await burst('concurrent_main_thread',
      (i) => bridge.invoke('plugin:e2e|echo', { i }),
      (value, i) => value && value.i === i);
    let delivered = 0;
    await burst('concurrent_worker_pool',
      () => bridge.invoke('plugin:e2e|channel_burst', { onEvent: new bridge.Channel(() => delivered++), count: 1 }),
      (value) => value === null);
    // Channel messages travel apart from the replies; give the last ones a moment.
    for (let wait = 0; wait < 50 && delivered < count; ++wait) await new Promise((r) => setTimeout(r, 100));
    await report('channel_messages', `sent=${count} delivered=${delivered}`);
    await bridge.invoke('plugin:e2e|close_window');
  }

  window.addEventListener('load', () => {
    bridge.invoke('plugin:e2e|loaded').then(run);
  });
})();
