// The recorder panel's actions: which buttons may be pressed in which state,
// one action at a time, the close-the-evening dialog, and what reaches REAPER.
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { describe, it } from 'node:test';

import {
  apiPathsSince,
  callCount,
  eventually,
  idleStatus,
  pollUntil,
  settled,
  textOf,
  waitForText,
} from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

const buttons = (page) =>
  page.evaluate(() => {
    const state = (id) => {
      const button = document.getElementById(id);
      if (button.hidden) return 'hidden';
      return button.disabled ? 'off' : 'on';
    };
    return {
      label: document.getElementById('state').textContent,
      startReaper: state('startReaper'),
      prepare: state('prepare'),
      stop: state('stop'),
      close: state('close'),
    };
  });

const reaperActions = async (server) => (await server.reaper.commands()).map((command) => command.json.action);

describe('which buttons can be pressed', () => {
  const fixture = usePage({ serverFor: 'suite' });

  const cases = [
    { name: 'idle', status: { state: 'idle' }, label: 'NIET KLAARGEZET', prepare: 'on', stop: 'on', close: 'on' },
    { name: 'ready', status: { state: 'ready' }, label: 'KLAAR', prepare: 'off', stop: 'on', close: 'on' },
    { name: 'recording', status: { state: 'recording', song: 'A' }, label: 'REC', prepare: 'off', stop: 'on', close: 'on' },
    {
      name: 'ready, but the script says it can prepare',
      status: { state: 'ready', can_prepare: true },
      label: 'KLAAR',
      prepare: 'on',
      stop: 'on',
      close: 'on',
    },
    {
      name: 'idle, but the script says it cannot prepare',
      status: { state: 'idle', can_prepare: false },
      label: 'NIET KLAARGEZET',
      prepare: 'off',
      stop: 'on',
      close: 'on',
    },
    { name: 'saving', status: { state: 'backing_up' }, label: 'AVOND WORDT BEWAARD', prepare: 'off', stop: 'off', close: 'off' },
    { name: 'saved', status: { state: 'closed' }, label: 'AVOND BEWAARD', prepare: 'on', stop: 'off', close: 'off' },
    {
      name: 'no project in REAPER',
      status: { state: 'idle', project_available: false },
      label: 'NIET KLAARGEZET',
      prepare: 'on',
      stop: 'off',
      close: 'off',
    },
  ];

  for (const { name, status, ...expected } of cases) {
    it(name, async () => {
      await fixture.server.reaper.setStatus({ ...idleStatus, ...status });
      await eventually(
        () => buttons(fixture.session.page),
        (seen) => isDeepStrictEqual(seen, { startReaper: 'hidden', ...expected }),
        { what: name },
      );
    });
  }

  it('none while the script does not answer', async () => {
    await fixture.server.reaper.setStatus({ ...idleStatus });
    await fixture.server.reaper.freeze(true);
    await eventually(
      () => buttons(fixture.session.page),
      (seen) => seen.label === 'VERBINDEN' && seen.prepare === 'off' && seen.stop === 'off' && seen.close === 'off',
      { what: 'frozen script' },
    );
    assert.equal((await buttons(fixture.session.page)).startReaper, 'on');
    await fixture.server.reaper.freeze(false);
  });
});

describe('a REAPER command from the page', () => {
  const fixture = usePage({ serverOptions: { ackTimeoutMs: 3000 }, pageFor: 'opened by the test' });

  // With the page's clock held, the action's own answer stays drawn until the
  // test lets the page poll: the moment of waiting cannot pass unseen.
  it('waits for the acknowledgement, then shows the script again', async () => {
    const session = await fixture.open({ pausedClock: true });
    const { page } = session;
    await pollUntil(page, () => textOf(page, '#state'), (label) => label === 'NIET KLAARGEZET', { what: 'idle' });
    await fixture.server.reaper.acknowledge(1500);
    await page.click('#prepare');
    await eventually(
      () => buttons(page),
      (seen) => seen.label === 'BEVESTIGING AFWACHTEN' && seen.prepare === 'off' && seen.stop === 'off' && seen.close === 'off',
      { what: 'awaiting the acknowledgement' },
    );
    await fixture.server.reaper.setFields({ state: 'ready' });
    await pollUntil(page, () => textOf(page, '#state'), (label) => label === 'KLAAR', { what: 'acknowledged' });
    assert.deepEqual(await reaperActions(fixture.server), ['prepare_night']);
  });

  it('reports a command that was never acknowledged and does not send it again', async () => {
    const session = await fixture.open();
    const { page } = session;
    await waitForText(page, '#state', 'NIET KLAARGEZET');
    await fixture.server.reaper.acknowledge(null);
    await page.click('#prepare');
    await waitForText(page, '#state', 'OPDRACHT ONBEVESTIGD');
    assert.equal(await textOf(page, '#error'), 'Geen opdrachtbevestiging; niet opnieuw verstuurd. Controleer Reaper');
    const seen = await buttons(page);
    assert.deepEqual([seen.prepare, seen.stop, seen.close], ['off', 'on', 'on']);
    assert.deepEqual(await reaperActions(fixture.server), ['prepare_night']);
  });

  it("shows the script's error once, though both the recorder and the script report it", async () => {
    const session = await fixture.open();
    const { page } = session;
    await waitForText(page, '#state', 'NIET KLAARGEZET');
    await fixture.server.reaper.acknowledge(0, 'Geen opnamemap');
    await page.click('#prepare');
    await waitForText(page, '#error', 'Geen opnamemap');
    const state = await fixture.server.state();
    assert.equal(state.error, 'Geen opnamemap');
    assert.equal(state.remote.last_error, 'Geen opnamemap');
  });

  const pairs = [
    { first: '#prepare', second: '#prepare', sent: ['prepare_night'] },
    { first: '#prepare', second: '#stop', sent: ['prepare_night'] },
    { first: '#stop', second: '#prepare', sent: ['song_stop'] },
  ];
  for (const { first, second, sent } of pairs) {
    it(`drops ${second} pressed while ${first} runs`, async () => {
      const session = await fixture.open({ pausedClock: true });
      const { page, bridge, isApi } = session;
      await pollUntil(page, () => textOf(page, '#state'), (label) => label === 'NIET KLAARGEZET', { what: 'idle' });
      const held = bridge.hold(isApi(sent[0]));
      const mark = await callCount(page);
      // Both presses in one task of the page: no answer can redraw the
      // buttons between them, so the second meets a button that still offers
      // itself and only the one-action lock can drop it.
      const between = await page.evaluate(([firstButton, secondButton]) => {
        document.querySelector(firstButton).click();
        const seen = { offered: !document.querySelector(secondButton).disabled, busy: window.VeltarUpdateBusy() };
        document.querySelector(secondButton).click();
        return seen;
      }, [first, second]);
      assert.deepEqual(between, { offered: true, busy: true }, 'an action runs and the second button still offers itself');
      assert.deepEqual(await apiPathsSince(page, mark), sent, 'the second press sent nothing');
      // Pressed once more while the answer is held back, whatever the buttons
      // show by now (a poll's late answer may have redrawn them).
      await held.answered;
      await page.click(second, { force: true });
      assert.deepEqual(await apiPathsSince(page, mark), sent, 'the press while the answer is held sent nothing');
      held.release();
      await settled(page);
      // The engine sends the command on its own thread, after its answer.
      await eventually(() => reaperActions(fixture.server), (actions) => actions.length > 0, { what: 'sent' });
      await pollUntil(page, () => textOf(page, '#state'), (label) => label !== 'BEVESTIGING AFWACHTEN', {
        what: 'acknowledged',
      });
      const paths = (await fixture.server.apiPaths()).filter((p) => p !== 'state');
      assert.deepEqual(paths, sent);
      assert.deepEqual(await reaperActions(fixture.server), sent);
    });
  }

  it('closes the evening only after the dialog is confirmed', async () => {
    const session = await fixture.open();
    const { page } = session;
    await waitForText(page, '#state', 'NIET KLAARGEZET');
    const dialog = page.locator('#confirm');

    await page.click('#close');
    assert.equal(await dialog.isVisible(), true);
    assert.equal(await dialog.evaluate((element) => element.matches(':modal')), true);
    assert.equal(await textOf(page, '#confirm h2'), 'Avond afsluiten?');
    await page.click('#cancelClose');
    assert.equal(await dialog.isHidden(), true);

    await page.click('#close');
    await page.click('#confirmClose');
    assert.equal(await dialog.isHidden(), true);
    await eventually(() => reaperActions(fixture.server), (actions) => actions.length === 1, { what: 'one command' });
    assert.deepEqual(await reaperActions(fixture.server), ['close_night']);
    assert.deepEqual((await fixture.server.apiPaths()).filter((p) => p !== 'state'), ['close_night']);
  });
});
