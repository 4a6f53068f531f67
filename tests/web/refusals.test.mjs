// An action that the recorder refuses: the refusal stays in the error line
// while the polls go on, until the next action or for 6 s of the page's clock
// (which the test moves), and a Mac address that was not taken stays in its
// field.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  apiPathsSince,
  callCount,
  eventually,
  jumpClock,
  pollUntil,
  runClock,
  settled,
  textOf,
  waitForText,
} from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

const macText =
  'Vul alleen het adres van de opname-Mac in. Op de bandwifi kan dat anders zijn; kies Zoek opname-Mac of koppel de Mac in Recorder';

describe('a refused action', () => {
  const fixture = usePage({
    // No acknowledgement runs out while a test looks at a refusal.
    serverOptions: { ackTimeoutMs: 10 * 60 * 1000 },
    pageOptions: { pausedClock: true },
    ready: async ({ page }) => {
      await pollUntil(page, () => textOf(page, '#state'), (label) => label === 'NIET KLAARGEZET', { what: 'idle' });
      await page.click('#settings');
    },
  });

  // Lets the page poll count more times, each answer taken.
  const polls = async (count) => {
    const { page } = fixture.session;
    const mark = await callCount(page);
    for (let i = 0; i < count; i += 1) await runClock(page, 300);
    const polled = (await apiPathsSince(page, mark)).filter((path) => path === 'state').length;
    assert.equal(polled, count, `${count} polls`);
  };
  const pageNow = () => fixture.session.page.evaluate(() => performance.now());

  const cases = [
    {
      name: 'a Mac address with more than the address',
      text: macText,
      field: 'http://mac.local:8080/',
      refuse: async (page) => {
        await page.fill('#host', 'http://mac.local:8080/');
        await page.click('#saveHost');
      },
    },
    {
      name: 'a REAPER command while another awaits its acknowledgement',
      text: 'Wacht tot de vorige opdracht is bevestigd',
      field: '127.0.0.1',
      refuse: async (page, server) => {
        await server.reaper.acknowledge(null);
        // The recorder takes a command from elsewhere once the page has the
        // answers of all its polls, and before it polls again, so the page's
        // buttons still offer a second one.
        await settled(page);
        const held = await server.invoke('api', { path: 'prepare_night', body: {} });
        assert.equal(held.ok, true, JSON.stringify(held));
        await page.click('#stop');
        await waitForText(page, '#error', 'Wacht tot de vorige opdracht is bevestigd');
      },
    },
  ];

  for (const { name, text, field, refuse } of cases) {
    it(`keeps ${name} on screen for 6 s`, async () => {
      const { page } = fixture.session;
      await refuse(page, fixture.server);
      await waitForText(page, '#error', text);
      const refused = await pageNow();
      await polls(3);
      assert.equal(await textOf(page, '#error'), text, 'after three polls');
      await jumpClock(page, Math.max(0, refused + 4500 - (await pageNow())));
      await polls(2);
      assert.equal(await textOf(page, '#error'), text, 'after 4.5 s');
      assert.equal(await page.locator('#host').inputValue(), field);
      await jumpClock(page, 2000);
      await waitForText(page, '#error', '');
      assert.equal(await page.locator('#host').inputValue(), field);
    });
  }

  it('keeps a refusal until the next action', async () => {
    const { page } = fixture.session;
    await cases[0].refuse(page);
    await waitForText(page, '#error', macText);
    await polls(2);
    await page.click('#follow');
    await waitForText(page, '#error', '');
    await settled(page);
    assert.deepEqual(await fixture.server.bodiesSent('enable'), [{ enabled: true }]);
  });

  it('keeps the typed address when OPSLAAN is pressed while another action runs, and takes it after', async () => {
    const { page, bridge, isApi } = fixture.session;
    const search = bridge.hold(isApi('launcher_find'));
    await page.click('#findMac');
    await search.answered;
    await page.fill('#host', 'band-mac.local');
    await page.click('#saveHost');
    search.release();
    await settled(page);
    await polls(3);
    assert.equal(await page.locator('#host').inputValue(), 'band-mac.local');
    assert.deepEqual(await fixture.server.bodiesSent('host'), []);

    await page.click('#saveHost');
    await eventually(() => fixture.server.state(), (state) => state.host === 'band-mac.local', { what: 'host taken' });
    await polls(2);
    assert.equal(await page.locator('#host').inputValue(), 'band-mac.local');
    assert.equal(await textOf(page, '#error'), '');
  });
});
