// Walks two application pages and a remote one through the page's own and
// the webview's history; every visit of an application page checks that every
// kind of command works, every visit of the remote page that it is refused.
(function () {
  const { bridge, report, commandsWork } = window.e2eChecks;
  const page = location.pathname.endsWith('/hist-b.html') ? 'b' : 'a';
  const go = (direction) => bridge.invoke('plugin:e2e|history', { go: direction });

  // [the page this visit must be, its report, where to go next]
  const visits = [
    ['a', 'history_a_first', () => { location.href = '/hist-b.html'; }],
    ['b', 'history_b_by_link', () => history.back()],
    ['a', 'history_a_by_script_back', () => history.forward()],
    ['b', 'history_b_by_script_forward', () => go('back')],
    ['a', 'history_a_by_webview_back', () => go('forward')],
    ['b', 'history_b_by_webview_forward', () => bridge.invoke('plugin:e2e|navigate_remote')],
    // The remote page goes back by script.
    ['b', 'history_b_back_from_remote', () => go('forward')],
    // The remote page, brought back by Forward, closes the window.
  ];

  async function run() {
    const step = Number(sessionStorage.getItem('history-step') || 0);
    sessionStorage.setItem('history-step', String(step + 1));
    const visit = visits[step];
    if (!visit) {
      await report('history_unexpected_visit', false, `${page} at step ${step}`);
      await bridge.invoke('plugin:e2e|close_window');
      return;
    }
    const [expected, name, next] = visit;
    const [ok, detail] = await commandsWork();
    await report(name, ok && page === expected, `${page}: ${detail}`);
    next();
  }

  if (document.readyState === 'complete') run(); else window.addEventListener('load', run);
})();
