// Answers that arrive out of order: of several overlapping requests of one
// kind, only the latest may change what the view shows.

/** A starter of requests; each start answers whether it is still the latest. */
export function latestRequests(): () => () => boolean {
  let latest = 0
  return () => {
    const request = ++latest
    return () => request === latest
  }
}
