// An action that the recorder refuses, with the page's clock running: the
// refusal stays in the error line while the polls go on, until the next
// action or for 6 s, and a Mac address that was not taken stays in its field.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { eventually, pauseSoon, textOf, waitForText } from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

const macText =
  'Vul alleen het adres van de opname-Mac in. Op de bandwifi kan dat anders zijn; kies Zoek opname-Mac of koppel de Mac in Recorder';

// Pauses the page's running clock a moment from now.
const pauseFromNow = async (page) => pauseSoon(page, { from: await page.evaluate(() => Date.now()) });

describe('a refused action', () => {
  const fixture = usePage({
    pageOptions: { runningClock: true },
    ready: async ({ page }) => {
      await waitForText(page, '#state', 'NIET KLAARGEZET');
      await page.click('#settings');
    },
  });

  const statePolls = async () => (await fixture.server.apiPaths()).filter((path) => path === 'state').length;
  // Waits until the page has polled count more times, and the last answer is in.
  const polls = async (count) => {
    const before = await statePolls();
    await eventually(statePolls, (seen) => seen >= before + count, { what: `${count} polls` });
    await eventually(statePolls, (seen) => seen >= before + count + 1, { what: 'one poll more' });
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
        // The recorder takes a command from elsewhere before the page has
        // polled again, so the page's buttons still offer a second one.
        await pauseFromNow(page);
        const held = await server.invoke('api', { path: 'prepare_night', body: {} });
        assert.equal(held.ok, true, JSON.stringify(held));
        await page.click('#stop');
        await waitForText(page, '#error', 'Wacht tot de vorige opdracht is bevestigd');
        await page.clock.resume();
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
      await page.clock.fastForward(Math.max(0, refused + 4500 - (await pageNow())));
      await polls(2);
      assert.equal(await textOf(page, '#error'), text, 'after 4.5 s');
      assert.equal(await page.locator('#host').inputValue(), field);
      await page.clock.fastForward(2000);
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
