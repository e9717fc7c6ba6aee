// Stands in for the script rasteriser that the PDF writer's HTML renderer
// would load. This program never calls that renderer (the sheet's pictures
// are painted by the web view itself), so no rasteriser is stored in it.
export default function absentRasteriser(): never {
  throw new Error('the PDF writer\'s HTML renderer is not part of this program')
}
