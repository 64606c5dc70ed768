// Helpers shared by the test page's panels, as window.panelKit. Loaded before
// the panels, which run in order after it. No inline handlers anywhere, so
// everything runs under the page's content security policy.
(function () {
  'use strict';

  // A node with its properties set and its children (nodes or texts) appended.
  function element(tag, props, children) {
    const node = Object.assign(document.createElement(tag), props || {});
    for (const child of children || []) node.append(child);
    return node;
  }

  // A panel: a section with its heading first.
  function section(id, title, children) {
    return element('section', { id }, [element('h2', { textContent: title }), ...children]);
  }

  function labelled(text, input) {
    return element('label', { textContent: text + ' ' }, [input]);
  }

  // A rejected call carries the message text; anything else is shown as JSON,
  // cut after `limit` characters when one is given.
  function describe(value, limit) {
    if (typeof value === 'string') return value;
    const text = JSON.stringify(value);
    return limit && text && text.length > limit ? text.slice(0, limit) + '…' : text;
  }

  // A function that adds a line to `pre` and keeps only the last `keep` lines.
  function logTo(pre, keep) {
    return (text) => {
      const lines = pre.textContent ? pre.textContent.split('\n') : [];
      lines.push(text);
      pre.textContent = lines.slice(-keep).join('\n');
    };
  }

  // The page's native bridge, or null when the page runs without one.
  function nativeBridge() {
    const bridge = window.__nativeBridge;
    return bridge && typeof bridge.invoke === 'function' ? bridge : null;
  }

  window.panelKit = Object.freeze({ element, section, labelled, describe, logTo, nativeBridge });
})();
