// The grace before a missing REAPER connection counts as failed: 10 s from the
// first state without a connection, started again by a new Mac address or a
// new start of REAPER. While REAPER is being started, and once the evening is
// saved and REAPER closed, the connection never counts as failed.
(() => {
  'use strict';
  if (window.VeltarRecorderConnection) return;

  const graceMilliseconds = 10000;

  class VeltarRecorderConnection {
    constructor() {
      this.host = undefined;
      this.since = null;
      this.starting = false;
    }

    // state: a state view; now: milliseconds on the page's monotonic clock.
    update(state, now) {
      const connected = state.connected === true;
      const closed = state.reaper_closed === true;
      const starting = state.starting_reaper === true;
      if (state.host !== this.host || connected || closed) {
        this.host = state.host;
        this.since = null;
      }
      if (!connected && !closed && (this.since === null || (starting && !this.starting))) {
        this.since = now;
      }
      this.starting = starting;
      const failed = !connected && !closed && !starting && this.since !== null && now - this.since >= graceMilliseconds;
      return { failed };
    }
  }

  window.VeltarRecorderConnection = VeltarRecorderConnection;
})();
