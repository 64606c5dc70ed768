// Runs the end-to-end checks in the real window and reports each outcome to
// the test host through its plugin.
(function () {
  const bridge = window.__nativeBridge;
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));

  function report(name, ok, detail) {
    return bridge.invoke('plugin:e2e|report', { name, ok: !!ok, detail: String(detail ?? '') });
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

  async function run() {
    // The second inline script holds "<!--<script>": the engine reads past its first "</script>".
    await check('inline_scripts', async () => {
      const { inline, escaped } = document.documentElement.dataset;
      return [inline === 'ran' && escaped === 'ran', `${inline} ${escaped}`];
    });

    await check('csp_enforced', async () => {
      document.getElementById('inline-handler').click();
      await new Promise((r) => setTimeout(r, 50));
      return [window.inlineHandlerRan === undefined && violations.length > 0, violations.join(',')];
    });

    await check('subpath_fetch', async () => {
      const file = await fetch('/sub/file.txt?v=1#frag');
      const text = await file.text();
      const page = await fetch('/sub/page.html');
      const html = await page.text();
      const type = file.headers.get('content-type');
      return [file.status === 200 && text === 'sub-path payload\n' && type === 'text/plain' &&
              html.includes('sub-page-marker') && page.headers.get('content-security-policy') !== null,
              `${file.status} ${type} ${JSON.stringify(text)}`];
    });

    await check('fallback_to_start_page', async () => {
      const response = await fetch('/missing/route');
      const html = await response.text();
      return [response.status === 200 && html.includes('Orvanel end-to-end'), String(response.status)];
    });

    await check('json_roundtrip', async () => {
      const value = { text: 'héllo "quoted"', list: [1, 2.5, null, true], nested: { a: {} } };
      const echoed = await bridge.invoke('plugin:e2e|echo', value);
      return [JSON.stringify(echoed) === JSON.stringify(value), JSON.stringify(echoed)];
    });

    await check('error_string', async () => {
      const outcome = await rejection(bridge.invoke('plugin:e2e|fail'));
      return [outcome.rejected && outcome.value === 'e2e failure', JSON.stringify(outcome)];
    });

    await check('raw_bytes', async () => {
      const echoed = await bridge.invoke('plugin:e2e|bytes', new Uint8Array([0, 1, 127, 255]));
      return [JSON.stringify(echoed) === '[0,1,127,255]', JSON.stringify(echoed)];
    });

    await check('channel_order', async () => {
      const received = [];
      let done;
      const all = new Promise((r) => { done = r; });
      const channel = new bridge.Channel((message) => {
        received.push(message.index);
        if (received.length === 1000) done();
      });
      await bridge.invoke('plugin:e2e|channel_burst', { count: 1000, onEvent: channel });
      await Promise.race([all, new Promise((r) => setTimeout(r, 10000))]);
      const inOrder = received.length === 1000 && received.every((v, i) => v === i);
      return [inOrder, `${received.length} messages`];
    });

    await check('event', async () => {
      let got;
      const arrived = new Promise((resolve) => { got = resolve; });
      const handler = bridge.transformCallback((event) => got(event));
      await bridge.invoke('plugin:event|listen', { event: 'e2e://ping', target: { kind: 'Any' }, handler });
      await bridge.invoke('plugin:e2e|emit', { event: 'e2e://ping', payload: { n: 7 } });
      const event = await Promise.race([arrived, new Promise((r) => setTimeout(() => r(null), 5000))]);
      return [event && event.event === 'e2e://ping' && event.payload.n === 7, JSON.stringify(event)];
    });

    await check('native_commands', async () => {
      const arch = await bridge.invoke('get_desktop_arch');
      const status = await bridge.invoke('sentry_status');
      const enable = await rejection(bridge.invoke('sentry_enable'));
      const unknown = await rejection(bridge.invoke('tts_stopp'));
      return [arch === 'x86_64' && JSON.stringify(status) === '{"compiled":false,"enabled":false}' &&
              enable.value === '此构建未包含 Sentry 监控模块' &&
              unknown.value === 'Command tts_stopp not allowed by ACL',
              JSON.stringify([arch, status, enable, unknown])];
    });

    // A frame that never saw this page's token (a sub-frame, a stale document)
    // counts as remote, whatever it sends.
    await check('tokenless_call_is_remote', async () => {
      const handler = window.webkit.messageHandlers.__orvanelBridge;
      const reply = await handler.postMessage('not-the-token\nget_desktop_arch\n{}');
      return [reply === '1"Command get_desktop_arch not allowed by ACL"', reply];
    });

    await check('deep_link_from_second_start', async () => {
      const link = 'orvanel://auth/callback?code=42';
      let got;
      const arrived = new Promise((resolve) => { got = resolve; });
      const handler = bridge.transformCallback((event) => got(event.payload));
      await bridge.invoke('plugin:event|listen', { event: 'deep-link://new-url', target: { kind: 'Any' }, handler });
      const status = await bridge.invoke('plugin:e2e|second_start', { url: link });
      const urls = await Promise.race([arrived, new Promise((r) => setTimeout(() => r(null), 10000))]);
      const current = await bridge.invoke('plugin:deep-link|get_current');
      return [status === 0 && JSON.stringify(urls) === JSON.stringify([link]) &&
              JSON.stringify(current) === JSON.stringify([link]),
              JSON.stringify([status, urls, current])];
    });

    await check('app_identity', async () => {
      const name = await bridge.invoke('plugin:app|name');
      const version = await bridge.invoke('plugin:app|version');
      return [name === 'Orvanel' && version === '6.17.0', JSON.stringify([name, version])];
    });

    // Granted by the tables, answered by nobody in this client.
    await check('mobile_plugin_not_found', async () => {
      const install = await rejection(bridge.invoke('plugin:apk-installer|installApk', {}));
      const speech = await rejection(bridge.invoke('plugin:speech|start', {}));
      return [install.value === 'Command plugin:apk-installer|installApk not found' &&
              speech.value === 'Command plugin:speech|start not found', JSON.stringify([install, speech])];
    });

    await check('window_size', async () => {
      const size = await bridge.invoke('plugin:e2e|window_size');
      const smaller = await bridge.invoke('plugin:e2e|try_resize', { width: 1000, height: 700 });
      const shrunk = await bridge.invoke('plugin:e2e|try_resize', { width: 500, height: 400 });
      return [size.width === 1280 && size.height === 800 &&
              smaller.width === 1000 && smaller.height === 700 &&
              shrunk.width === 960 && shrunk.height === 600,
              JSON.stringify([size, smaller, shrunk])];
    });

    // The last step leaves this page: the remote page reports its own outcome.
    await bridge.invoke('plugin:e2e|navigate_remote');
  }

  window.addEventListener('load', () => {
    bridge.invoke('plugin:e2e|loaded').then(() => run());
  });
})();
