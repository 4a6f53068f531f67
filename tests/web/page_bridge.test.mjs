// The desktop shell's page bridge, run in Chromium against a stand-in for
// WebKit's message handler that answers from a table the test fills.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { before, describe, test } from 'node:test';

import { useBrowser } from './support/page_suite.mjs';

const bridgeSource = await readFile(new URL('../../web/page-bridge.js', import.meta.url), 'utf8');

// Stands in for window.webkit.messageHandlers.veltar: postMessage resolves
// with the text the test set for that command, and logs every request.
function installHandler() {
  window.answers = {};
  window.requests = [];
  const veltar = {
    postMessage: (text) => {
      window.requests.push(text);
      const { command } = JSON.parse(text);
      return Promise.resolve(window.answers[command]);
    },
  };
  window.webkit = { messageHandlers: { veltar } };
}

describe('the page bridge', () => {
  const fixture = useBrowser();
  let page;
  before(async () => {
    const context = await fixture.browser.newContext();
    await context.addInitScript(installHandler);
    await context.addInitScript(bridgeSource);
    page = await context.newPage();
    await page.setContent('<!doctype html><title>bridge</title>');
  });

  test('an unchanged answer to the same request is the same object, with other calls in between', async () => {
    const seen = await page.evaluate(async () => {
      const { invoke } = window.__VELTAR__;
      window.answers.api = '{"ok":true,"value":{"busy":false,"host":"mac.local"}}';
      window.answers.support_api = '{"ok":true,"value":{"pending":[]}}';
      const first = await invoke('api', { path: 'state', body: {} });
      const support = await invoke('support_api', { input: { op: 'pending' } });
      const second = await invoke('api', { path: 'state', body: {} });
      window.answers.api = '{"ok":true,"value":{"busy":true,"host":"mac.local"}}';
      const changed = await invoke('api', { path: 'state', body: {} });
      const otherPath = await invoke('api', { path: 'enable', body: { enabled: true } });
      const third = await invoke('api', { path: 'state', body: {} });
      return {
        sameAcrossSupport: first === second,
        supportPending: support.pending,
        changedIsNew: changed !== second,
        changedBusy: changed.busy,
        otherPathIsOwnObject: otherPath !== changed,
        sameAfterOtherPath: third === changed,
        requests: window.requests.length,
      };
    });
    assert.deepEqual(seen, {
      sameAcrossSupport: true,
      supportPending: [],
      changedIsNew: true,
      changedBusy: true,
      otherPathIsOwnObject: true,
      sameAfterOtherPath: true,
      requests: 6,
    });
  });

  test('a refusal rejects with its text, and many different requests still get their own answers', async () => {
    const seen = await page.evaluate(async () => {
      const { invoke } = window.__VELTAR__;
      window.answers.api = '{"ok":false,"error":"Wacht tot de vorige opdracht is bevestigd"}';
      const refused = await invoke('api', { path: 'prepare_night', body: {} }).then(
        () => 'resolved',
        (reason) => reason,
      );
      window.answers.api = null;
      const empty = await invoke('api', { path: 'state', body: {} }).then(
        () => 'resolved',
        (reason) => reason,
      );
      const values = [];
      for (let round = 0; round < 2; round += 1) {
        for (let index = 0; index < 40; index += 1) {
          window.answers[`command${index}`] = `{"ok":true,"value":${index}}`;
          values.push(await invoke(`command${index}`, {}));
        }
      }
      return { refused, empty, values: values.join(',') };
    });
    const expected = Array.from({ length: 40 }, (_, index) => index).join(',');
    assert.deepEqual(seen, {
      refused: 'Wacht tot de vorige opdracht is bevestigd',
      empty: 'Geen antwoord',
      values: `${expected},${expected}`,
    });
  });

  test('the global is frozen and installed once', async () => {
    const seen = await page.evaluate(() => {
      const before = window.__VELTAR__;
      let replaced = true;
      try {
        window.__VELTAR__ = { invoke: () => 'forged' };
      } catch {
        replaced = false;
      }
      return { frozen: Object.isFrozen(before), kept: window.__VELTAR__ === before, replaced: replaced && window.__VELTAR__ !== before };
    });
    assert.deepEqual(seen, { frozen: true, kept: true, replaced: false });
  });
});
