// Within one scope of the page, at most one collapsible section is open: the
// one opened last. A section's scope is its nearest enclosing section, dialog,
// workspace or settings panel, else the whole page.
(() => {
  'use strict';
  if (window.VeltarDetailsAccordion) return;
  window.VeltarDetailsAccordion = true;

  const scopeSelector = [
    'details',
    'dialog',
    '[role="dialog"]',
    '[role="alertdialog"]',
    '[data-workspace]',
    '#settingsPanel',
    '#settingsDialog',
  ].join(',');

  const scopeOf = (section) => {
    const parent = section.parentElement;
    return (parent && parent.closest(scopeSelector)) || document;
  };

  const sectionsOf = (scope) =>
    Array.from(scope.querySelectorAll('details')).filter((section) => scopeOf(section) === scope);

  const closeOthers = (opened) => {
    const scope = scopeOf(opened);
    sectionsOf(scope).forEach((section) => {
      if (section !== opened && section.open) section.open = false;
    });
  };

  // Each section's open attribute, as last handled here, so that a change is
  // acted on once whether the toggle event or the attribute watch sees it first.
  const handled = new WeakMap();
  // Sections opened by the page's own markup are settled once the document is
  // parsed; their toggle events may come before that on a slow machine.
  let settled = false;

  const sectionOpened = (section) => {
    if (!settled || !(section instanceof HTMLDetailsElement)) return;
    const wasOpen = handled.get(section) === true;
    handled.set(section, section.open);
    if (section.open && !wasOpen) closeOthers(section);
  };

  const keepFirstOpenPerScope = () => {
    const seen = new Set();
    document.querySelectorAll('details').forEach((section) => {
      if (!section.open) return;
      const scope = scopeOf(section);
      if (seen.has(scope)) section.open = false;
      else seen.add(scope);
    });
    document.querySelectorAll('details').forEach((section) => handled.set(section, section.open));
    settled = true;
  };

  document.addEventListener('toggle', (event) => sectionOpened(event.target), true);

  new MutationObserver((records) => {
    // Newest first, so that of several sections opened at once the last wins.
    for (let i = records.length - 1; i >= 0; i -= 1) {
      const section = records[i].target;
      if (section instanceof HTMLDetailsElement && section.open && handled.get(section) !== true) {
        handled.set(section, true);
        closeOthers(section);
      } else if (section instanceof HTMLDetailsElement && !section.open) {
        handled.set(section, false);
      }
    }
  }).observe(document.documentElement, { attributes: true, attributeFilter: ['open'], subtree: true });

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', keepFirstOpenPerScope, { once: true });
  } else {
    keepFirstOpenPerScope();
  }
})();
