// Notification panel of the test page: shows a notification, asks whether a
// notification service is there, lists and closes the notifications shown,
// and calls the mobile-only commands to see their answer. Built with the
// panel kit.
(function () {
  'use strict';

  const kit = window.panelKit;
  const { element, section, labelled } = kit;
  const bridge = kit.nativeBridge();

  const title = element('input', { id: 'notification-title', type: 'text', size: 30, value: 'Orvanel' });
  const body = element('input', { id: 'notification-body', type: 'text', size: 40, value: 'Your export is ready.' });
  const icon = element('input', { id: 'notification-icon', type: 'text', size: 30, value: 'dialog-information' });
  const ids = element('input', { id: 'notification-ids', type: 'text', size: 20, value: '', placeholder: '1, 2 (empty: all)' });
  const pre = element('pre', { id: 'notification-log' });
  const write = kit.logTo(pre, 12);

  const idList = () => ids.value.split(',').map((part) => part.trim()).filter(Boolean).map(Number);
  const actions = {
    notify: () => ({ title: title.value, body: body.value, icon: icon.value || null }),
    is_permission_granted: () => ({}),
    request_permission: () => ({}),
    permission_state: () => ({}),
    check_permissions: () => ({}),
    get_active: () => ({}),
    cancel: () => ({ ids: idList() }),
    remove_active: () => (idList().length ? { ids: idList() } : {}),
    list_channels: () => ({}),
    get_pending: () => ({}),
  };
  const buttons = Object.keys(actions).map((name) =>
    element('button', { id: 'notification-' + name.replace(/_/g, '-'), type: 'button', textContent: name }));

  document.body.append(section('panel-notification', 'Notification plugin', [
    element('div', {}, [labelled('Title', title), ' ', labelled('Body', body)]),
    element('div', {}, [labelled('Icon (theme name or absolute path)', icon), ' ', labelled('Ids', ids)]),
    element('div', {}, buttons.flatMap((button) => [button, ' '])),
    pre,
  ]));

  if (!bridge) {
    write('native bridge not available');
    for (const button of buttons) button.disabled = true;
    return;
  }
  for (const button of buttons) {
    const command = button.textContent;
    button.addEventListener('click', async () => {
      try {
        write(command + ' → ' + kit.describe(await bridge.invoke('plugin:notification|' + command, actions[command]()), 1500));
      } catch (error) {
        write(command + ' error: ' + kit.describe(error));
      }
    });
  }
})();
