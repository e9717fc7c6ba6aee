// The order of version texts, as the update notifications and the settings
// view compare the running version with an offered one.
//
// Two semantic versions (MAJOR.MINOR.PATCH with an optional pre-release and
// build, after one optional leading "v") are ordered by semantic-version
// precedence, as the updater orders them when it decides to offer a
// release: a pre-release ranks below its release, and build metadata does
// not count. Any other pair is compared piece by piece: the runs of digits
// of each text, a missing piece counting as 0 ("V1.2" has reached "1.2.0").

const SEMVER =
  /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-((?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*)(?:\.(?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*))*))?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$/

type Order = -1 | 0 | 1

function withoutLeadingV(text: string): string {
  return text.startsWith('v') || text.startsWith('V') ? text.slice(1) : text
}

/** Compares two runs of digits by their value, however long they are. */
function compareDigits(a: string, b: string): Order {
  const x = a.replace(/^0+(?=\d)/, '')
  const y = b.replace(/^0+(?=\d)/, '')
  if (x.length !== y.length) return x.length > y.length ? 1 : -1
  if (x === y) return 0
  return x > y ? 1 : -1
}

function comparePieces(a: string, b: string): Order {
  const pa = withoutLeadingV(a).split(/\D+/).filter((p) => p !== '')
  const pb = withoutLeadingV(b).split(/\D+/).filter((p) => p !== '')
  for (let i = 0; i < Math.max(pa.length, pb.length); i += 1) {
    const order = compareDigits(pa[i] ?? '0', pb[i] ?? '0')
    if (order !== 0) return order
  }
  return 0
}

const NUMERIC = /^\d+$/

function compareIdentifiers(a: string, b: string): Order {
  const numericA = NUMERIC.test(a)
  const numericB = NUMERIC.test(b)
  if (numericA && numericB) return compareDigits(a, b)
  if (numericA !== numericB) return numericA ? -1 : 1
  if (a === b) return 0
  return a > b ? 1 : -1
}

function compareSemver(a: RegExpMatchArray, b: RegExpMatchArray): Order {
  for (let i = 1; i <= 3; i += 1) {
    const order = compareDigits(a[i], b[i])
    if (order !== 0) return order
  }
  const preA = a[4]
  const preB = b[4]
  if (preA === undefined || preB === undefined) {
    if (preA === preB) return 0
    return preA === undefined ? 1 : -1
  }
  const idsA = preA.split('.')
  const idsB = preB.split('.')
  for (let i = 0; i < Math.min(idsA.length, idsB.length); i += 1) {
    const order = compareIdentifiers(idsA[i], idsB[i])
    if (order !== 0) return order
  }
  if (idsA.length === idsB.length) return 0
  return idsA.length > idsB.length ? 1 : -1
}

/** 1 when `a` is newer than `b`, -1 when older, 0 when they rank the same. */
export function compareVersions(a: string, b: string): Order {
  const semverA = withoutLeadingV(a).match(SEMVER)
  const semverB = withoutLeadingV(b).match(SEMVER)
  if (semverA && semverB) return compareSemver(semverA, semverB)
  return comparePieces(a, b)
}

/** True when version `a` is `b` or newer. */
export function hasReached(a: string, b: string): boolean {
  return compareVersions(a, b) >= 0
}
