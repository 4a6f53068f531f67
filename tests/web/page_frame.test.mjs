// The page as it loads: under its real security policy, with its globals, its
// first texts and a picture of it at the window's size.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  apiPathsSince,
  artifactPath,
  callCount,
  openPage,
  pageProblems,
  runClock,
  settled,
  viewport,
  waitForText,
} from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

describe('the page frame', () => {
  const fixture = usePage({
    serverFor: 'suite',
    // As at a first start, before the Mac is on the network.
    prepareServer: (server) => server.reaper.listening(false),
    // The first test checks the page's errors itself.
    checkProblems: false,
  });

  it('loads under the production security policy without an error', async () => {
    const response = await fixture.session.page.request.get(fixture.server.url);
    assert.match(response.headers()['content-security-policy'], /script-src 'self'; style-src 'self'/);
    await waitForText(fixture.session.page, '#state', 'VERBINDEN');
    assert.deepEqual(pageProblems(fixture.session), []);
  });

  it('starts with its own texts', async () => {
    const { page } = fixture.session;
    assert.equal(await page.title(), 'VELTAR Recorder');
    assert.equal(await page.locator('html').getAttribute('lang'), 'nl');
    const texts = {
      '#title': 'Nog geen nummer',
      '#elapsed': '00:00',
      '#details': 'Verbinding met Reaper controleren…',
      '#followHelp': 'Uit · nieuwe nummerkeuzes starten geen opname. Een lopende take stop je met Pauze / stop.',
      '#prepare': 'AVOND KLAARZETTEN',
      '#stop': 'PAUZE / STOP',
      '#close': 'AVOND AFSLUITEN',
      '#startReaper': 'REAPER STARTEN OP MAC',
      '#config > summary': 'Mac en verbinding',
      '#usbConfig > summary': 'X32 en USB',
      '#macIdentity': 'Gebruik het bewaarde Mac-adres of zoek de bekende opname-Mac.',
    };
    for (const [selector, text] of Object.entries(texts)) {
      assert.equal(await page.locator(selector).textContent(), text, selector);
    }
    assert.equal(await page.locator('#host').inputValue(), '127.0.0.1');
    assert.equal(await page.locator('#host').getAttribute('placeholder'), 'Adres van de opname-Mac');
    assert.equal(await page.locator('#follow').getAttribute('role'), 'switch');
    assert.equal(await page.locator('#error').getAttribute('role'), 'alert');
    assert.equal(await page.locator('#startReaper').isVisible(), true, 'no connection: REAPER can be started');
    assert.equal(await page.locator('#usbPane').isHidden(), true);
    assert.equal(await page.locator('#confirm').isHidden(), true);
  });

  it('defines the globals that later scripts use, each once', async () => {
    const globals = await fixture.session.page.evaluate(() => ({
      connection: typeof window.VeltarRecorderConnection,
      updateBusy: typeof window.VeltarUpdateBusy,
      accordion: window.VeltarDetailsAccordion,
      busyNow: window.VeltarUpdateBusy(),
      bridge: Object.isFrozen(window.__VELTAR__),
    }));
    assert.deepEqual(globals, {
      connection: 'function',
      updateBusy: 'function',
      accordion: true,
      busyNow: false,
      bridge: true,
    });
  });

  // On a page of its own whose clock the test moves: a busy machine can
  // neither delay its timers nor bunch them up.
  it('polls the state every 300 ms and sends nothing else unasked', async () => {
    const session = await openPage(fixture.browser, fixture.server, { pausedClock: true });
    try {
      const { page } = session;
      await settled(page);
      const mark = await callCount(page);
      await runClock(page, 1500);
      const polled = await apiPathsSince(page, mark);
      assert.deepEqual(polled, Array(5).fill('state'), '5 polls in 1.5 s');
      assert.deepEqual(new Set(await apiPathsSince(page)), new Set(['state']));
      assert.deepEqual(new Set(await fixture.server.apiPaths()), new Set(['state']));
      assert.deepEqual(pageProblems(session), []);
    } finally {
      await session.context.close();
    }
  });

  // The smallest window: the close dialog's buttons stand one under the other
  // and wrap their text between words, growing with it. Wider letters stand
  // in for a desktop font wider than the browser's here, so the longer text
  // takes two lines whatever fonts are installed.
  it("grows the close dialog's buttons with their text at 320×600", async () => {
    const { page } = fixture.session;
    await page.setViewportSize({ width: 320, height: 600 });
    const boxes = await page.evaluate(() => {
      document.getElementById('confirm').showModal();
      return ['cancelClose', 'confirmClose'].map((id) => {
        const button = document.getElementById(id);
        button.style.letterSpacing = '0.12em';
        const text = document.createRange();
        text.selectNodeContents(button);
        const lines = new Set(Array.from(text.getClientRects(), (line) => Math.round(line.top))).size;
        const box = button.getBoundingClientRect();
        const inside = text.getBoundingClientRect();
        const result = {
          id,
          lines,
          fits: button.scrollHeight <= button.clientHeight && inside.top >= box.top && inside.bottom <= box.bottom,
        };
        button.style.letterSpacing = '';
        return result;
      });
    });
    await page.evaluate(() => document.getElementById('confirm').close());
    await page.setViewportSize(viewport);
    assert.ok(boxes[1].lines >= 2, JSON.stringify(boxes));
    for (const box of boxes) assert.equal(box.fits, true, JSON.stringify(box));
  });

  it('keeps a picture of itself at the window size', async () => {
    const { page } = fixture.session;
    await page.screenshot({ path: artifactPath('recorder-page-440x760.png') });
    await page.click('#settings');
    await page.locator('#saveHost').scrollIntoViewIfNeeded();
    await page.screenshot({ path: artifactPath('recorder-page-settings-440x760.png') });
  });
});
