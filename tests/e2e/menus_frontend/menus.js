// Menus, the tray icon and the standard shortcuts in a real window; each
// outcome goes to the test host through its plugin. Keys and clicks come from
// xdotool, so they reach the webview as a person's would.
(function () {
  const bridge = window.__nativeBridge;
  const invoke = (command, args) => bridge.invoke(command, args || {});
  const test = (command, args) => invoke('plugin:menutest|' + command, args);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  function report(name, ok, detail) {
    return test('report', { name, ok: !!ok, detail: String(detail ?? '') });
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

  // Asks `done` until it holds or the time is up; answers its last reply.
  async function until(done, ms) {
    const end = Date.now() + (ms || 5000);
    for (;;) {
      const result = await done();
      if (result || Date.now() >= end) return result;
      await sleep(100);
    }
  }

  // Clicks a menu item once it is on the screen.
  async function clickItem(label) {
    await until(() => test('item_shown', { label }), 5000);
    await sleep(150);
    await test('click_item', { label });
  }

  const activated = [];
  const clicks = [];
  const waitFor = (id) => until(() => activated.some((e) => e.id === id), 5000);

  async function trayChecks() {
    const handler = bridge.transformCallback((event) => clicks.push(event.payload));
    await invoke('plugin:event|listen', { event: 'tray://event', target: { kind: 'Any' }, handler });
    await check('tray_without_watcher', async () => {
      const answer = await rejection(invoke('plugin:tray|new', { id: 'early' }));
      return [answer.rejected && /no tray service is running/.test(answer.value), JSON.stringify(answer)];
    });
    await test('say', { line: 'need-watcher' });
    let made = null;
    let last = null;
    await until(async () => {
      made = await invoke('plugin:tray|new', { id: 'e2e-tray', title: 'Orvanel tray', tooltip: 'Reading list' })
        .catch((error) => { last = error; return null; });
      return made !== null;
    }, 15000);
    await check('tray_new', async () => [made && made.id === 'e2e-tray', JSON.stringify(made || last)]);
    // The test reads the icon over the bus, then lets the page remove it.
    await until(async () => (await test('file_size', { path: (await test('folder')) + '/tray-read' })) !== null, 15000);
    await check('tray_click_event', async () => {
      await until(() => clicks.length > 0, 3000);
      const click = clicks[0];
      return [click && click.id === 'e2e-tray' && click.button === 'left' && click.x === 12 && click.y === 34,
        JSON.stringify(clicks)];
    });
    await check('tray_remove_by_id', async () => {
      await invoke('plugin:tray|remove_by_id', { id: 'e2e-tray' });
      const gone = await invoke('plugin:tray|get_by_id', { id: 'e2e-tray' });
      return [gone === null, JSON.stringify(gone)];
    });
    await test('say', { line: 'tray-removed' });
  }

  async function windowMenuChecks() {
    const menu = await invoke('plugin:menu|new', {
      kind: 'menu', id: 'bar', items: [
        { kind: 'submenu', id: 'file', text: 'File', items: [
          { kind: 'item', id: 'first', text: 'First' },
          { kind: 'item', id: 'by-key', text: 'By key', accelerator: 'CmdOrCtrl+Shift+K' },
          { kind: 'check', id: 'wrap', text: 'Wrap' },
          { kind: 'item', id: 'gone', text: 'Gone' },
        ] },
      ],
    });
    await invoke('plugin:menu|set_as_window_menu', { rid: menu.rid });
    const file = await invoke('plugin:menu|get', { rid: menu.rid, id: 'file' });
    const items = await invoke('plugin:menu|items', { rid: file.rid });
    const rid = (id) => items.find((item) => item.id === id).rid;
    await test('focus');
    await sleep(400);

    await check('accelerator_activates', async () => {
      await test('keys', { keys: ['ctrl+shift+k'] });
      return [await waitFor('by-key'), JSON.stringify(activated)];
    });
    await check('gtk_menu_activates', async () => {
      await clickItem('File');
      await clickItem('First');
      return [await waitFor('first'), JSON.stringify(activated)];
    });
    await check('check_round_trips', async () => {
      await invoke('plugin:menu|set_checked', { rid: rid('wrap'), checked: true });
      const set = await invoke('plugin:menu|is_checked', { rid: rid('wrap') });
      await sleep(300);
      await clickItem('File');
      await clickItem('Wrap');
      await waitFor('wrap');
      const event = activated.find((e) => e.id === 'wrap');
      const after = await invoke('plugin:menu|is_checked', { rid: rid('wrap') });
      return [set === true && event && event.checked === false && after === false,
        JSON.stringify({ set, event, after })];
    });
    await check('removed_item_gone', async () => {
      await invoke('plugin:menu|remove', { rid: file.rid, item: rid('gone') });
      const left = (await invoke('plugin:menu|items', { rid: file.rid })).map((item) => item.id);
      await sleep(300);
      await clickItem('File');
      await until(() => test('item_shown', { label: 'First' }), 5000);
      const shown = await test('item_shown', { label: 'Gone' });
      await test('keys', { keys: ['Escape', 'Escape'] });
      return [!left.includes('gone') && left.length === 3 && !shown, JSON.stringify({ left, shown })];
    });
  }

  async function contextMenuChecks() {
    const menu = await invoke('plugin:menu|new', {
      kind: 'menu', items: [{ kind: 'item', id: 'ctx-one', text: 'Context one' },
        { kind: 'predefined', item: 'separator' }, { kind: 'item', id: 'ctx-two', text: 'Context two' }],
    });
    await check('context_menu_at_position', async () => {
      await invoke('plugin:menu|popup', { rid: menu.rid, at: { x: 200, y: 150 } });
      let origin = null;
      await until(async () => (origin = await test('popup_origin')) !== null, 3000);
      const close = origin && Math.abs(origin.x - 200) <= 2 && Math.abs(origin.y - 150) <= 2;
      return [close, JSON.stringify(origin)];
    });
    await check('context_menu_activates', async () => {
      await clickItem('Context two');
      return [await waitFor('ctx-two'), JSON.stringify(activated)];
    });
  }

  async function shortcutChecks() {
    await test('focus');
    await sleep(300);
    await check('page_keeps_a_cancelled_key', async () => {
      let seen = 0;
      const cancel = (event) => { if (event.key === 'F11') { event.preventDefault(); seen += 1; } };
      window.addEventListener('keydown', cancel);
      await test('keys', { keys: ['F11'] });
      await sleep(1000);
      window.removeEventListener('keydown', cancel);
      const full = await test('fullscreen');
      return [seen === 1 && full === false, JSON.stringify({ seen, full })];
    });
    await check('f11_toggles_fullscreen', async () => {
      await test('keys', { keys: ['F11'] });
      const on = await until(() => test('fullscreen'), 5000);
      await test('keys', { keys: ['F11'] });
      const off = await until(async () => !(await test('fullscreen')), 5000);
      return [on && off, JSON.stringify({ on, off })];
    });
    await check('ctrl_z_undoes_typing', async () => {
      const field = document.getElementById('field');
      field.focus();
      await test('type', { text: 'abc' });
      const typed = await until(() => field.value === 'abc', 3000) && field.value;
      await test('keys', { keys: ['ctrl+z'] });
      await until(() => field.value === '', 3000);
      return [typed === 'abc' && field.value === '', JSON.stringify({ typed, after: field.value })];
    });
  }

  async function quitDuringDownload() {
    const folder = await test('folder');
    const url = await test('download_url');
    const dest = folder + '/book.apk';
    const events = new bridge.Channel(() => {});
    invoke('download_apk', { url, destPath: dest, onEvent: events }).catch(() => {});
    const running = await until(async () => (await test('file_size', { path: dest + '.part' })) > 0, 10000);
    await report('download_running', running, dest);
    await test('focus');
    await sleep(300);
    await test('say', { line: 'quitting' });
    await test('keys', { keys: ['ctrl+q'] });
  }

  async function run() {
    const handler = bridge.transformCallback((event) => activated.push(event.payload));
    await invoke('plugin:event|listen', { event: 'menu://item-activated', target: { kind: 'Any' }, handler });
    await trayChecks();
    await windowMenuChecks();
    await contextMenuChecks();
    await shortcutChecks();
    await quitDuringDownload();
  }

  window.addEventListener('load', () => { run(); });
})();
