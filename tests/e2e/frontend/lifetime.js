// Reloads the page five times while a download, listeners and unread HTTP
// responses of earlier documents are alive; each document checks that nothing
// of an earlier one reaches it, and the last one that the gone documents'
// resources were released and their download still completed.
(function () {
  const { bridge, report, sleep, waitFor, describe } = window.e2eChecks;
  const RELOADS = 5;
  const UNREAD = 30;  // responses left unread per document (two ids each)
  const phase = Number(sessionStorage.getItem('lifetime-phase') || 0);

  // Callback ids restart at 1 in every document, so these take the ids that
  // the earlier documents' listeners and download channel had.
  function traps() {
    const hits = [];
    for (let i = 0; i < 40; ++i) {
      const caught = (message) => hits.push(JSON.stringify(message));
      if (i % 2) new bridge.Channel(caught); else bridge.transformCallback(caught);
    }
    return hits;
  }

  async function listen(event, onEvent) {
    const handler = bridge.transformCallback(onEvent);
    await bridge.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
  }

  async function openUnread(base) {
    let opened = 0;
    let failure = '';
    for (let i = 0; i < UNREAD; ++i) {
      try {
        const rid = await bridge.invoke('plugin:http|fetch', { url: base + '/small.txt' });
        await bridge.invoke('plugin:http|fetch_send', { rid });
        opened += 1;
      } catch (error) {
        failure = describe(error);
      }
    }
    return [opened, failure];
  }

  async function fetchText(url) {
    const rid = await bridge.invoke('plugin:http|fetch', { url });
    const head = await bridge.invoke('plugin:http|fetch_send', { rid });
    let bytes = [];
    for (;;) {
      const chunk = await bridge.invoke('plugin:http|fetch_read_body', { rid: head.rid });
      if (chunk === null) break;
      bytes = bytes.concat(chunk);
    }
    return String.fromCharCode(...bytes);
  }

  function reload(next) {
    sessionStorage.setItem('lifetime-phase', String(next));
    location.reload();
  }

  async function first(config, base) {
    await listen('deep-link://new-url', () => {});
    await listen('e2e://ping', () => {});
    let progressed = false;
    const channel = new bridge.Channel((message) => { if (message.event === 'progress') progressed = true; });
    bridge.invoke('download_apk', { url: base + '/slow.bin', destPath: config.home + '/lifetime.bin', onEvent: channel })
      .catch(() => {});
    const [opened, failure] = await openUnread(base);
    await waitFor(() => progressed, 10000);
    await report('lifetime_phase0', opened === UNREAD && progressed, `${opened} opened ${failure}, progress ${progressed}`);
    reload(1);
  }

  async function middle(base, hits) {
    await listen('deep-link://new-url', () => {});
    await listen('e2e://ping', () => {});
    const [opened, failure] = await openUnread(base);
    await sleep(300);  // time for what an earlier document's tasks still send
    await report(`lifetime_phase${phase}`, opened === UNREAD && hits.length === 0,
                 `${opened} opened ${failure}; foreign: ${hits.slice(0, 3).join(' ')}`);
    reload(phase + 1);
  }

  async function last(config, base, hits) {
    const links = [];
    await listen('deep-link://new-url', (event) => links.push(event.payload));
    let pings = 0;
    await listen('e2e://ping', () => { pings += 1; });

    try {
      const text = await fetchText(base + '/small.txt');
      await report('lifetime_fetch_after_reloads', text === 'hello', JSON.stringify(text));
    } catch (error) {
      await report('lifetime_fetch_after_reloads', false, describe(error));
    }

    const link = 'orvanel://lifetime/once';
    const status = await bridge.invoke('plugin:e2e|second_start', { url: link });
    await waitFor(() => links.length > 0, 10000);
    await sleep(1000);  // room for duplicates to show up
    await report('lifetime_deep_link_once',
                 status === 0 && links.length === 1 && JSON.stringify(links[0]) === JSON.stringify([link]),
                 JSON.stringify([status, links]));

    await bridge.invoke('plugin:e2e|emit', { event: 'e2e://ping', payload: 1 });
    await waitFor(() => pings > 0, 5000);
    await sleep(500);
    await report('lifetime_event_once', pings === 1, String(pings));

    let state = null;
    const end = Date.now() + 30000;
    while (Date.now() < end) {
      state = await bridge.invoke('inspect_apk_download', { url: base + '/slow.bin', destPath: config.home + '/lifetime.bin' });
      if (state.status === 'completed') break;
      await sleep(200);
    }
    await report('lifetime_download_completed', state && state.status === 'completed', JSON.stringify(state));
    await sleep(300);
    await report('lifetime_no_foreign_messages', hits.length === 0, hits.slice(0, 3).join(' '));
    await bridge.invoke('plugin:e2e|close_window');
  }

  async function run() {
    const hits = phase > 0 ? traps() : [];
    try {
      const config = await bridge.invoke('plugin:e2e|config');
      const base = new URL(config.remote).origin;
      if (phase === 0) await first(config, base);
      else if (phase < RELOADS) await middle(base, hits);
      else await last(config, base, hits);
    } catch (error) {
      await report(`lifetime_phase${phase}`, false, 'threw: ' + describe(error));
      await bridge.invoke('plugin:e2e|close_window');
    }
  }

  run();
})();
