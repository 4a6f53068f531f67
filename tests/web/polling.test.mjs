// The page's polling: the 10 s grace before a missing connection counts as
// lost (on the page's own clock), answers that arrive out of order, and polls
// that bring the same state again, which leave the document untouched.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { eventually, pollUntil, runClock, settled, textOf } from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

const unreachable = 'Reaper niet bereikbaar. Controleer Mac, wifi en webbediening op poort 8080';

const connectionShown = async (page) => ({
  state: await textOf(page, '#state'),
  details: await textOf(page, '#details'),
  error: await textOf(page, '#error'),
});

describe('the connection grace', () => {
  const fixture = usePage({
    serverOptions: { willingLauncher: true },
    prepareServer: (server) => server.reaper.listening(false),
    pageOptions: { pausedClock: true },
    // The engine has found REAPER unreachable before the page's clock moves.
    ready: (_session, server) =>
      eventually(() => server.state(), (state) => state.network_error !== '', { what: 'network error' }),
  });

  // Moves the page's clock in poll steps up to ms after the first poll, each
  // poll's answer taken before the next.
  const advance = async (page, ms) => {
    for (let passed = 0; passed < ms; passed += 300) await runClock(page, 300);
    // One more poll whose answer is rendered at the new time.
    await runClock(page, 300);
  };

  it('reads VERBINDEN for 10 s, then VERBINDING WEG with the reason', async () => {
    const { page } = fixture.session;
    await advance(page, 9000);
    assert.deepEqual(await connectionShown(page), {
      state: 'VERBINDEN',
      details: 'Verbinding met Reaper controleren…',
      error: '',
    });
    await advance(page, 1200);
    await eventually(
      () => connectionShown(page),
      (seen) => seen.state === 'VERBINDING WEG',
      { what: 'grace over' },
    );
    assert.deepEqual(await connectionShown(page), {
      state: 'VERBINDING WEG',
      details: 'Geen actuele gegevens van Reaper',
      error: unreachable,
    });
  });

  it('starts again when the Mac address changes', async () => {
    const { page } = fixture.session;
    await advance(page, 6000);
    await page.click('#settings');
    await page.fill('#host', 'localhost');
    await page.click('#saveHost');
    // The grace starts again from the answer that brings the new address.
    await settled(page);
    await eventually(() => fixture.server.state(), (state) => state.host === 'localhost', { what: 'host changed' });
    await advance(page, 6000);
    assert.equal(await textOf(page, '#state'), 'VERBINDEN');
    await advance(page, 4500);
    await eventually(() => textOf(page, '#state'), (label) => label === 'VERBINDING WEG', { what: 'grace over' });
  });

  it('never counts as lost while REAPER is being started', async () => {
    const { page } = fixture.session;
    await advance(page, 3000);
    await page.click('#startReaper');
    await advance(page, 12000);
    assert.equal(await textOf(page, '#state'), 'REAPER WORDT GESTART');
  });
});

describe('answers out of order', () => {
  const fixture = usePage({
    pageOptions: { pausedClock: true },
    ready: ({ page }) => pollUntil(page, () => textOf(page, '#state'), (label) => label === 'NIET KLAARGEZET'),
  });

  it('a slow poll does not put back the state that a later poll replaced', async () => {
    const { page, bridge, isApi } = fixture.session;
    const slow = bridge.hold(isApi('state'));
    await page.clock.runFor(300);
    const old = await slow.answered;
    assert.equal(old.value.remote.state, 'idle');

    await fixture.server.reaper.setFields({ state: 'ready' });
    await eventually(() => fixture.server.state(), (state) => state.remote && state.remote.state === 'ready', {
      what: 'the engine read the new status',
    });
    await pollUntil(page, () => textOf(page, '#state'), (label) => label === 'KLAAR', { what: 'newer poll' });

    slow.release();
    await settled(page);
    assert.equal(await textOf(page, '#state'), 'KLAAR');
  });

  it("a slow poll does not put back the state that an action's answer replaced", async () => {
    const { page, bridge, isApi } = fixture.session;
    await fixture.server.reaper.acknowledge(null);
    const slow = bridge.hold(isApi('state'));
    await page.clock.runFor(300);
    await slow.answered;
    await page.click('#prepare');
    await eventually(() => textOf(page, '#state'), (label) => label === 'BEVESTIGING AFWACHTEN', {
      what: "the action's answer",
    });
    slow.release();
    await settled(page);
    assert.equal(await textOf(page, '#state'), 'BEVESTIGING AFWACHTEN');
  });
});

describe('polls that bring the same state', () => {
  const fixture = usePage({
    pageOptions: { pausedClock: true },
    ready: ({ page }) => pollUntil(page, () => textOf(page, '#state'), (label) => label === 'NIET KLAARGEZET'),
  });

  const statePolls = async () => (await fixture.server.apiPaths()).filter((path) => path === 'state').length;
  // Lets the page poll count times, each answer in before the next poll.
  const polls = async (page, count) => {
    for (let i = 0; i < count; i += 1) {
      const before = await statePolls();
      await runClock(page, 300);
      assert.ok((await statePolls()) > before, 'a poll');
    }
  };
  // Every change to the document from now on, as "type target attribute".
  const watchDocument = (page) =>
    page.evaluate(() => {
      window.documentChanges = [];
      new MutationObserver((records) => {
        for (const record of records) {
          const target = record.target.nodeType === Node.ELEMENT_NODE ? record.target : record.target.parentElement;
          window.documentChanges.push(`${record.type} #${target.id} ${record.attributeName || ''}`.trim());
        }
      }).observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
    });
  const documentChanges = (page) => page.evaluate(() => window.documentChanges);

  const cases = [
    {
      name: 'REAPER idle',
      settle: async () => {},
      change: (server) => server.reaper.setFields({ state: 'ready' }),
      shown: 'KLAAR',
    },
    {
      name: 'REAPER unreachable past the grace',
      settle: async (page, server) => {
        await server.reaper.listening(false);
        await eventually(() => server.state(), (state) => state.network_error !== '', { what: 'network error' });
        await pollUntil(page, () => textOf(page, '#state'), (label) => label === 'VERBINDING WEG', {
          what: 'grace over',
        });
      },
      change: (server) => server.reaper.listening(true),
      shown: 'NIET KLAARGEZET',
    },
  ];

  for (const { name, settle, change, shown } of cases) {
    it(`leaves the document untouched while the state stays the same, and shows a change (${name})`, async () => {
      const { page } = fixture.session;
      await settle(page, fixture.server);
      await polls(page, 2);
      await watchDocument(page);
      const before = await statePolls();
      await polls(page, 6);
      assert.ok((await statePolls()) - before >= 6, 'the page went on polling');
      assert.deepEqual(await documentChanges(page), []);

      await change(fixture.server);
      await pollUntil(page, () => textOf(page, '#state'), (label) => label === shown, { what: 'the change shown' });
      assert.ok((await documentChanges(page)).includes('childList #state'), JSON.stringify(await documentChanges(page)));
    });
  }
});
