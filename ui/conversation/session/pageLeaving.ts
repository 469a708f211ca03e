// Whether the page is going away (a reload, the window closing). Its streams
// then fail with a network error that is no failure of the reply: the run goes
// on in the backend and the next page follows it again.

let leaving = false;

if (typeof window !== 'undefined') {
  window.addEventListener('beforeunload', () => {
    leaving = true;
  });
  window.addEventListener('pagehide', () => {
    leaving = true;
  });
  // Back from the page cache.
  window.addEventListener('pageshow', () => {
    leaving = false;
  });
}

export const pageLeaving = () => leaving;
