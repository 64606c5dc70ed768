// Bridge figures measured inside the real webview; each is reported to the
// host as one line.
(function () {
  const bridge = window.__nativeBridge;
  const report = (name, detail) => bridge.invoke('plugin:e2e|report', { name, ok: true, detail });

  function percentile(sorted, p) {
    return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
  }

  async function run() {
    for (let i = 0; i < 200; ++i) await bridge.invoke('plugin:e2e|echo', {});  // warm-up
    // The engine's clock is coarse, so time batches of calls and take the
    // per-call figure of each batch.
    const batch = 20;
    const times = [];
    const allStart = performance.now();
    for (let b = 0; b < 2000 / batch; ++b) {
      const t0 = performance.now();
      for (let i = 0; i < batch; ++i) await bridge.invoke('plugin:e2e|echo', {});
      times.push((performance.now() - t0) / batch);
    }
    const mean = (performance.now() - allStart) / 2000;
    times.sort((a, b) => a - b);
    await report('roundtrip_sequential_ms',
      `mean=${mean.toFixed(3)} median_of_batches=${percentile(times, 0.5).toFixed(3)} ` +
      `p99_of_batches=${percentile(times, 0.99).toFixed(3)}`);

    let t0 = performance.now();
    await Promise.all(Array.from({ length: 2000 }, () => bridge.invoke('plugin:e2e|echo', {})));
    await report('roundtrip_concurrent_2000_ms', (performance.now() - t0).toFixed(1));

    const size = 25 * 1024 * 1024;
    t0 = performance.now();
    const array = await bridge.invoke('plugin:e2e|big_bytes', { size });
    const replyMs = performance.now() - t0;
    const okArray = Array.isArray(array) && array.length === size && array[1] === 38;

    const text = await bridge.invoke('plugin:e2e|big_json_text', { size });
    t0 = performance.now();
    const parsed = JSON.parse(text);
    const parseMs = performance.now() - t0;
    await report('reply_25MiB_ms',
      `bridge=${replyMs.toFixed(0)} json_parse_same_text=${parseMs.toFixed(0)} ` +
      `ratio=${(replyMs / parseMs).toFixed(2)} same_value=${okArray && parsed.length === size}`);

    await bridge.invoke('plugin:e2e|close_window');
  }

  window.addEventListener('load', () => {
    bridge.invoke('plugin:e2e|loaded').then(run);
  });
})();
