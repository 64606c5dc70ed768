// Menu and tray panel of the test page: builds a menu from the page, shows it
// as the window's menu bar and as a context menu where the page is
// right-clicked, and puts a tray icon with that menu in the desktop's status
// area. Every activation and tray click is logged. Built with the panel kit.
(function () {
  'use strict';

  const kit = window.panelKit;
  const { element, section, labelled, describe } = kit;
  const bridge = kit.nativeBridge();

  const pre = element('pre', { id: 'menu-log' });
  const write = kit.logTo(pre, 12);
  const tooltip = element('input', { id: 'tray-tooltip', type: 'text', size: 30, value: 'Orvanel' });
  const contextToggle = element('input', { id: 'menu-context', type: 'checkbox' });
  let menu = null;
  let tray = null;

  const description = {
    kind: 'menu', id: 'panel-menu', items: [
      { kind: 'submenu', id: 'panel-file', text: 'File', items: [
        { kind: 'item', id: 'panel-hello', text: 'Say hello', accelerator: 'CmdOrCtrl+Shift+H' },
        { kind: 'check', id: 'panel-check', text: 'Checked item', checked: true },
        { kind: 'predefined', item: 'separator' },
        { kind: 'predefined', item: 'quit' },
      ] },
      { kind: 'submenu', id: 'panel-edit', text: 'Edit', items: [
        { kind: 'predefined', item: 'undo' }, { kind: 'predefined', item: 'redo' },
        { kind: 'predefined', item: 'separator' }, { kind: 'predefined', item: 'cut' },
        { kind: 'predefined', item: 'copy' }, { kind: 'predefined', item: 'paste' },
        { kind: 'predefined', item: 'select_all' },
      ] },
      { kind: 'submenu', id: 'panel-view', text: 'View', items: [{ kind: 'predefined', item: 'fullscreen' }] },
    ],
  };

  async function call(command, args) {
    try {
      const reply = await bridge.invoke(command, args || {});
      write(command + ' → ' + describe(reply, 200));
      return reply;
    } catch (error) {
      write(command + ' failed: ' + describe(error));
      return null;
    }
  }

  async function ensureMenu() {
    if (!menu) menu = await call('plugin:menu|new', description);
    return menu;
  }

  const actions = {
    'menu-build': async () => { menu = null; await ensureMenu(); },
    'menu-bar': async () => { const m = await ensureMenu(); if (m) await call('plugin:menu|set_as_window_menu', { rid: m.rid }); },
    'menu-bar-off': () => call('plugin:menu|set_as_window_menu', { rid: null }),
    'menu-default': async () => {
      const m = await call('plugin:menu|create_default');
      if (m) await call('plugin:menu|set_as_app_menu', { rid: m.rid });
    },
    'menu-items': async () => { const m = await ensureMenu(); if (m) await call('plugin:menu|items', { rid: m.rid }); },
    'tray-new': async () => {
      const m = await ensureMenu();
      tray = await call('plugin:tray|new', { id: 'panel-tray', tooltip: tooltip.value, title: 'Orvanel', menu: m ? m.rid : null });
    },
    'tray-tooltip': () => call('plugin:tray|set_tooltip', { rid: tray ? tray.rid : 0, tooltip: tooltip.value }),
    'tray-remove': () => call('plugin:tray|remove_by_id', { id: 'panel-tray' }),
  };
  const buttons = Object.keys(actions).map((id) => {
    const button = element('button', { id, type: 'button', textContent: id.replace('-', ' ') });
    button.addEventListener('click', actions[id]);
    return button;
  });

  // A right click anywhere shows the menu where the pointer is.
  document.addEventListener('contextmenu', async (event) => {
    if (!contextToggle.checked || !bridge) return;
    event.preventDefault();
    const m = await ensureMenu();
    if (m) await call('plugin:menu|popup', { rid: m.rid, at: { x: event.clientX, y: event.clientY } });
  });

  if (bridge) {
    for (const name of ['menu://item-activated', 'tray://event']) {
      const handler = bridge.transformCallback((event) => write(name + ' ' + describe(event.payload)));
      bridge.invoke('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler }).catch(() => {});
    }
  }

  document.body.append(section('panel-menus', 'Menus and tray', [
    element('div', {}, buttons.flatMap((button) => [button, ' '])),
    element('div', {}, [labelled('Tray tooltip', tooltip), ' ', labelled('Context menu on right click', contextToggle)]),
    pre,
  ]));
})();
