// The window, webview, image and file-drop checks in a real window; each
// outcome goes to the test host through its plugin.
(function () {
  const bridge = window.__nativeBridge;
  const invoke = (command, args) => bridge.invoke(command, args || {});

  function report(name, ok, detail) {
    return invoke('plugin:wintest|report', { name, ok: !!ok, detail: String(detail ?? '') });
  }

  async function check(name, body) {
    try {
      const [ok, detail] = await body();
      await report(name, ok, detail);
    } catch (error) {
      await report(name, false, 'threw: ' + (error && error.message ? error.message : JSON.stringify(error)));
    }
  }

  async function rejection(promise) {
    try { await promise; return { rejected: false }; } catch (value) { return { rejected: true, value }; }
  }

  // Every event of `name` in arrival order.
  async function record(name) {
    const seen = [];
    const handler = bridge.transformCallback((event) => seen.push(event.payload));
    await invoke('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler });
    return seen;
  }

  async function until(test, ms) {
    const end = Date.now() + (ms || 5000);
    while (!test() && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
    return test();
  }

  // The window's commands against GTK's own view of the window.
  async function agrees() {
    const gtk = await invoke('plugin:wintest|gtk_facts');
    const size = await invoke('plugin:window|inner_size');
    const position = await invoke('plugin:window|inner_position');
    const scale = await invoke('plugin:window|scale_factor');
    const maximized = await invoke('plugin:window|is_maximized');
    const title = await invoke('plugin:window|title');
    const webview = await invoke('plugin:webview|webview_size');
    const ok = size.logical.width === gtk.width && size.logical.height === gtk.height &&
      size.physical.width === gtk.width * gtk.scale && position.logical.x === gtk.x &&
      position.logical.y === gtk.y && scale === gtk.scale && maximized === gtk.maximized &&
      title === gtk.title && webview.logical.width === gtk.webviewWidth &&
      webview.logical.height === gtk.webviewHeight;
    return [ok, JSON.stringify({ gtk, size, position, scale, maximized, title, webview })];
  }

  const drags = { enter: [], over: [], drop: [], leave: [] };
  const htmlDrops = [];

  async function run() {
    const resizedSeen = await record('window://resized');
    const themeSeen = await record('window://theme-changed');
    for (const kind of Object.keys(drags)) drags[kind] = await record('window://drag-' + kind);

    await check('getters_agree_at_start', agrees);

    await check('getters_agree_after_resize', async () => {
      const facts = await invoke('plugin:wintest|gtk_resize', { width: 1100, height: 700 });
      const arrived = await until(() => resizedSeen.some((e) => e.logical.width === 1100 && e.logical.height === 700));
      const [ok, detail] = await agrees();
      return [ok && facts.width === 1100, detail];
    });

    await check('resized_event', async () => {
      const event = resizedSeen.find((e) => e.logical.width === 1100 && e.logical.height === 700);
      return [event && event.label === 'main' && event.physical.width === 1100, JSON.stringify(resizedSeen)];
    });

    await check('getters_agree_after_maximize', async () => {
      await invoke('plugin:window|internal_toggle_maximize');
      const facts = await invoke('plugin:wintest|wait_maximized', { maximized: true });
      await until(() => resizedSeen.some((e) => e.logical.width === facts.width && e.logical.height === facts.height));
      const [ok, detail] = await agrees();
      const maximized = await invoke('plugin:window|is_maximized');
      await invoke('plugin:window|internal_toggle_maximize');
      const restored = await invoke('plugin:wintest|wait_maximized', { maximized: false });
      const after = await invoke('plugin:window|is_maximized');
      return [ok && facts.maximized && maximized === true && after === false && facts.width > 1100 &&
              !restored.maximized, detail + ' restored ' + JSON.stringify(restored)];
    });

    await check('theme_follows_gtk', async () => {
      await invoke('plugin:wintest|prefer_dark', { dark: true });
      const dark = await invoke('plugin:window|theme');
      await until(() => themeSeen.length >= 1);
      await invoke('plugin:wintest|prefer_dark', { dark: false });
      const light = await invoke('plugin:window|theme');
      await until(() => themeSeen.length >= 2);
      return [dark === 'dark' && light === 'light' && themeSeen.map((e) => e.theme).join() === 'dark,light',
              JSON.stringify([dark, light, themeSeen])];
    });

    await check('monitors_and_windows', async () => {
      const all = await invoke('plugin:window|available_monitors');
      const primary = await invoke('plugin:window|primary_monitor');
      const current = await invoke('plugin:window|current_monitor');
      const atOrigin = await invoke('plugin:window|monitor_from_point', { x: 1, y: 1 });
      const windows = await invoke('plugin:window|get_all_windows');
      const webviews = await invoke('plugin:webview|get_all_webviews');
      const devtools = await rejection(invoke('plugin:webview|internal_toggle_devtools'));
      const ok = all.length >= 1 && all[0].area.logical.width === 1920 && primary && current &&
        atOrigin && atOrigin.name === all[0].name && JSON.stringify(windows) === '["main"]' &&
        webviews[0].label === 'main' && devtools.value === 'this build carries no developer tools';
      return [ok, JSON.stringify([all, primary, windows, webviews, devtools])];
    });

    await check('image_from_bytes', async () => {
      const png = [137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 31, 21, 196, 137, 0, 0, 0, 13, 73, 68, 65, 84, 120, 156, 99, 248, 207, 192, 240, 31, 0, 5, 0, 1, 255, 137, 153, 61, 29, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130];
      const rid = await invoke('plugin:image|from_bytes', { bytes: png });
      const size = await invoke('plugin:image|size', { rid });
      const rgba = await invoke('plugin:image|rgba', { rid });
      await invoke('plugin:resources|close', { rid });
      const closed = await rejection(invoke('plugin:image|size', { rid }));
      return [size.width === 1 && size.height === 1 && JSON.stringify(Array.from(rgba)) === '[255,0,0,255]' &&
              closed.rejected, JSON.stringify([size, rgba, closed])];
    });

    const zone = document.getElementById('zone');
    const zoneLog = [];
    window.zoneLog = zoneLog;
    zone.addEventListener('dragenter', (e) => { zoneLog.push('enter:' + JSON.stringify(e.dataTransfer.types)); e.preventDefault(); });
    zone.addEventListener('dragover', (e) => { if (zoneLog[zoneLog.length - 1] !== 'over') zoneLog.push('over'); e.preventDefault(); });
    zone.addEventListener('drop', (e) => {
      e.preventDefault();
      zoneLog.push('drop:' + JSON.stringify(e.dataTransfer.types) + ':' + e.dataTransfer.files.length + ':' + e.dataTransfer.items.length + ':' + e.dataTransfer.getData('text/uri-list'));
      for (const file of e.dataTransfer.files) htmlDrops.push(file);
    });

    await check('file_drop', async () => {
      const path = await invoke('plugin:wintest|drop_path');
      await invoke('plugin:wintest|drag_file', { path });
      await until(() => drags.drop.length > 0 && htmlDrops.length > 0, 15000);
      const drop = drags.drop[0];
      const enter = drags.enter[0];
      const ok = enter && JSON.stringify(enter.paths) === JSON.stringify([path]) && drags.over.length > 0 &&
        drop && JSON.stringify(drop.paths) === JSON.stringify([path]) && drop.position.logical.x > 0 &&
        drags.leave.length === 0;
      return [ok, JSON.stringify(drags)];
    });

    await check('html_drop_zone_gets_the_file', async () => {
      const file = htmlDrops[0];
      const text = file ? await file.text() : null;
      return [file && file.name === 'dropped file.txt' && text === 'dropped content\n',
              JSON.stringify([htmlDrops.length, file && file.name, text, window.zoneLog])];
    });

    await check('drop_widens_no_scope', async () => {
      const path = await invoke('plugin:wintest|drop_path');
      const outcome = await rejection(invoke('plugin:fs|read_text_file', { path }));
      return [outcome.rejected && String(outcome.value).startsWith('forbidden path'), JSON.stringify(outcome)];
    });

    await invoke('plugin:wintest|close_window');
  }

  window.addEventListener('load', () => run());
})();
