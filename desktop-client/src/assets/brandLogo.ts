// The product mark: a teal rounded square carrying a white exam card with
// three short light lines. Embedded as a data URL so it needs no request.

export const BRAND_NAME = '澜卷阁'

const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024" width="1024" height="1024">
<defs>
<linearGradient id="tarnelo-base" x1="0" y1="0" x2="1" y2="1">
<stop offset="0" stop-color="#12a497"/>
<stop offset="1" stop-color="#0a766e"/>
</linearGradient>
</defs>
<rect width="1024" height="1024" rx="216" ry="216" fill="url(#tarnelo-base)"/>
<rect x="262" y="196" width="500" height="632" rx="56" ry="56" fill="#ffffff"/>
<path d="M652 196h54a56 56 0 0 1 56 56v54z" fill="#d4efeb"/>
<rect x="342" y="330" width="220" height="40" rx="20" fill="#bfe7e1"/>
<rect x="342" y="470" width="340" height="40" rx="20" fill="#bfe7e1"/>
<rect x="342" y="610" width="280" height="40" rx="20" fill="#bfe7e1"/>
</svg>`

export const brandLogo = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`
