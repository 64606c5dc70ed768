// The desktop checks in the real window; the test host's "--scenario" picks
// which ones run, and its load count tells a first load from a later one.
(function () {
  const bridge = window.__nativeBridge;
  const e2e = (command, args) => bridge.invoke('plugin:e2e|' + command, args || {});
  const report = (name, ok, detail) => e2e('report', { name, ok: !!ok, detail: String(detail ?? '') });
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  async function check(name, body) {
    try {
      const [ok, detail] = await body();
      await report(name, ok, detail);
    } catch (error) {
      await report(name, false, 'threw: ' + (error && error.message ? error.message : JSON.stringify(error)));
    }
  }

  // The probe's first truthy answer, or null after `ms`.
  async function until(probe, ms) {
    const end = Date.now() + ms;
    for (;;) {
      const value = await probe();
      if (value) return value;
      if (Date.now() > end) return null;
      await sleep(50);
    }
  }

  function nextEvent(name) {
    let got;
    const arrived = new Promise((resolve) => { got = resolve; });
    const handler = bridge.transformCallback((event) => got(event.payload));
    const listening = bridge.invoke('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler });
    return listening.then(() => ({ payload: Promise.race([arrived, sleep(8000).then(() => null)]) }));
  }

  const marker = Math.random();
  window.__documentMarker = marker;
  const here = location.href;
  const stays = () => window.__documentMarker === marker && location.href === here;

  function link(href, target) {
    const anchor = document.createElement('a');
    anchor.href = href;
    if (target) anchor.target = target;
    anchor.textContent = href;
    document.body.appendChild(anchor);
    return anchor;
  }

  async function navigation(state) {
    if (state.loads > 1) {
      await report('reloaded_after_crash', location.href === 'app://localhost/index.html', location.href);
      await e2e('load_outside', { url: state.remote + 'frame.html' });
      return;
    }
    const links = [
      ['https', 'https://orvanel.example/link?x=1', ''],
      ['mailto', 'mailto:help@orvanel.example', ''],
      ['tel', 'tel:+4930123', ''],
      ['blank_target', 'https://orvanel.example/blank', '_blank'],
      ['file', 'file:///etc/hosts', ''],
      ['ftp', 'ftp://orvanel.example/file', ''],
    ];
    for (const [name, href, target] of links) {
      await check('stays_after_' + name, async () => {
        link(href, target).click();
        await sleep(500);
        return [stays(), location.href];
      });
    }
    await check('stays_after_window_open', async () => {
      const opened = window.open('https://orvanel.example/opened');
      await sleep(500);
      return [stays() && !opened, String(opened)];
    });
    await check('deep_link_followed', async () => {
      const event = await nextEvent('deep-link://new-url');
      link('orvanel://shared/followed').click();
      const urls = await event.payload;
      const current = await bridge.invoke('plugin:deep-link|get_current');
      return [stays() && JSON.stringify(urls) === '["orvanel://shared/followed"]' &&
              JSON.stringify(current) === JSON.stringify(urls), JSON.stringify([urls, current])];
    });
    await check('app_frame_below_app_page', async () => {
      let framed = false;
      window.addEventListener('message', (event) => { if (event.data === 'framed-app-page') framed = true; });
      const frame = document.createElement('iframe');
      frame.src = '/framed.html';
      document.body.appendChild(frame);
      await until(async () => framed, 5000);
      return [framed, ''];
    });
    await report('ready_for_crash', true, '');
  }

  async function presence() {
    const manager = await until(async () => {
      const state = await e2e('window_state');
      return state.manager && state.manager !== 'unknown' ? state.manager : null;
    }, 10000);
    await report('window_manager', !!manager, manager);
    const cases = [['without_url', null], ['with_url', 'orvanel://shared/present']];
    for (const [name, url] of cases) {
      await check('presented_' + name, async () => {
        await e2e('iconify');
        const down = await until(async () => (await e2e('window_state')).iconified, 5000);
        const event = url ? await nextEvent('deep-link://new-url') : null;
        const status = await e2e('second_start', url ? { url } : {});
        const up = await until(async () => {
          const state = await e2e('window_state');
          return !state.iconified && state.active ? state : null;
        }, 5000);
        const urls = event ? await event.payload : null;
        return [down && status === 0 && up && (!url || JSON.stringify(urls) === JSON.stringify([url])),
                JSON.stringify([down, status, up, urls])];
      });
    }
    await e2e('close_window');
  }

  async function webData() {
    const stored = localStorage.getItem('probe');
    const names = await e2e('window_class');
    await report('window_class', names.name === 'orvanel' && names.class === 'Orvanel', JSON.stringify(names));
    localStorage.setItem('probe', 'kept');
    await report('stored_before', true, String(stored));
    await e2e('close_window');
  }

  async function speak(count) {
    bridge.invoke('tts_speak', { text: 'a long story' }).catch(() => {});
    return until(async () => {
      const pids = await e2e('speeches');
      return pids.length === count ? pids : null;
    }, 10000);
  }

  async function children(state) {
    if (state.loads === 1) {
      const pids = await speak(1);
      await report('speaking', !!pids, JSON.stringify(pids));
      await until(async () => e2e('flag', { name: 'restart' }), 30000);
      await bridge.invoke('plugin:process|restart');
      return;
    }
    await report('restarted', true, '');
    const pids = await speak(2);
    await report('speaking_again', !!pids, JSON.stringify(pids));
    await until(async () => e2e('flag', { name: 'close' }), 30000);
    await e2e('close_window');
  }

  const scenarios = { navigation, presence, webData, children };
  window.addEventListener('load', async () => {
    const state = await e2e('loaded');
    const run = scenarios[state.scenario];
    if (run) await run(state);
  });
})();
