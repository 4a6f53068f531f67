// Fills in the few browser features that the suite's pages rely on, and only
// those that the browser view lacks. A current view has them all, so here this
// normally adds nothing; it still watches for dialogs added later, because an
// older view needs each of them taught to open and close.
(() => {
  'use strict';

  if (typeof Object.hasOwn !== 'function') {
    Object.defineProperty(Object, 'hasOwn', {
      value: (object, key) => Object.prototype.hasOwnProperty.call(Object(object), key),
      configurable: true,
      writable: true,
    });
  }

  if (typeof window.structuredClone !== 'function') {
    // The pages only ever clone plain JSON data.
    window.structuredClone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  }

  const cryptoObject = window.crypto;
  if (cryptoObject && typeof cryptoObject.getRandomValues === 'function' && typeof cryptoObject.randomUUID !== 'function') {
    cryptoObject.randomUUID = () => {
      const bytes = cryptoObject.getRandomValues(new Uint8Array(16));
      bytes[6] = (bytes[6] & 0x0f) | 0x40;
      bytes[8] = (bytes[8] & 0x3f) | 0x80;
      const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
      return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
    };
  }

  if (typeof Element.prototype.replaceChildren !== 'function') {
    Element.prototype.replaceChildren = function replaceChildren(...nodes) {
      while (this.firstChild) this.removeChild(this.firstChild);
      this.append(...nodes);
    };
  }

  const dialogsMissing =
    typeof window.HTMLDialogElement !== 'function' || typeof window.HTMLDialogElement.prototype.showModal !== 'function';

  const teachDialog = (dialog) => {
    if (!dialogsMissing || dialog.nativeCompatDialog) return;
    let backdrop = null;
    const close = (returnValue) => {
      if (!dialog.hasAttribute('open')) return;
      if (returnValue !== undefined) dialog.returnValue = String(returnValue);
      dialog.removeAttribute('open');
      dialog.classList.remove('native-compat-modal');
      if (backdrop) backdrop.remove();
      backdrop = null;
      dialog.dispatchEvent(new Event('close'));
    };
    Object.defineProperties(dialog, {
      nativeCompatDialog: { value: true },
      open: {
        get: () => dialog.hasAttribute('open'),
        set: (value) => (value ? dialog.setAttribute('open', '') : dialog.removeAttribute('open')),
      },
      show: { value: () => dialog.setAttribute('open', '') },
      showModal: {
        value: () => {
          if (dialog.hasAttribute('open')) return;
          backdrop = document.createElement('div');
          backdrop.className = 'native-compat-backdrop';
          dialog.before(backdrop);
          dialog.classList.add('native-compat-modal');
          dialog.setAttribute('open', '');
          const first = dialog.querySelector('button, [href], input, select, textarea, [tabindex]');
          if (first) first.focus();
        },
      },
      close: { value: close },
    });
    dialog.returnValue = '';
    dialog.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || !dialog.classList.contains('native-compat-modal')) return;
      const cancel = new Event('cancel', { cancelable: true });
      dialog.dispatchEvent(cancel);
      if (!cancel.defaultPrevented) close();
    });
  };

  const teachDialogsIn = (node) => {
    if (!(node instanceof Element)) return;
    if (node.localName === 'dialog') teachDialog(node);
    node.querySelectorAll('dialog').forEach(teachDialog);
  };

  teachDialogsIn(document.documentElement);
  new MutationObserver((records) => {
    records.forEach((record) => record.addedNodes.forEach(teachDialogsIn));
  }).observe(document.documentElement, { childList: true, subtree: true });
})();
