// Opens one dialog after the other for the test, which answers each with
// keystrokes, and reports every answer through the test plugin.
(function () {
  const bridge = window.__nativeBridge;

  function report(name, ok, detail) {
    return bridge.invoke('plugin:dlgtest|report', { name, ok: !!ok, detail: String(detail ?? '') });
  }

  // The answer (or the rejection) of a call, as JSON in the report's detail.
  async function answer(name, call) {
    try {
      await report(name, true, JSON.stringify(await call));
    } catch (error) {
      await report(name, false, 'rejected: ' + JSON.stringify(error));
    }
  }

  async function run() {
    const folder = await bridge.invoke('plugin:dlgtest|folder');
    let settled = false;
    const open = bridge.invoke('plugin:dialog|open', { title: 'E2E open', folder });
    open.finally(() => { settled = true; });
    // The dialog is up and unanswered: other calls still go through.
    const echoed = await bridge.invoke('plugin:dlgtest|echo', { during: 'open' });
    const name = await bridge.invoke('plugin:app|name');
    await report('calls_answer_while_open', !settled && echoed.during === 'open' && name === 'Orvanel',
      JSON.stringify([settled, echoed, name]));
    await answer('open_typed', open);
    // A pick answers the path; it does not open the file to the fs plugin.
    await answer('picked_still_refused', bridge.invoke('plugin:fs|read_text_file', { path: await open }));
    await answer('open_cancelled', bridge.invoke('plugin:dialog|open', { title: 'E2E cancel', multiple: true }));
    await answer('save_typed', bridge.invoke('plugin:dialog|save', { title: 'E2E save', folder, name: 'export.txt' }));
    await answer('message_ok', bridge.invoke('plugin:dialog|message', { title: 'E2E message', message: 'Saved.' }));
    await answer('ask_yes', bridge.invoke('plugin:dialog|ask', { title: 'E2E ask yes', message: 'Delete?', kind: 'warning' }));
    await answer('ask_no', bridge.invoke('plugin:dialog|ask', { title: 'E2E ask no', message: 'Delete?' }));
    await answer('notify', bridge.invoke('plugin:notification|notify', { title: 'From the page', body: 'Body text' }));
    await bridge.invoke('plugin:dlgtest|close_window');
  }

  window.addEventListener('load', () => run());
})();
