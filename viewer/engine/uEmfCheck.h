#pragma once
// The whole-page check that comes before a page is shown or printed: a page
// whose records cannot all be played is refused before anything of it is
// drawn, instead of stopping half way down the picture or the sheet.
class TOvMetafile;

// Plays every record onto a device that draws nothing, so each record meets
// exactly the checks it meets when drawn. Throws OvException("Metafile is not
// valid") at the first record that fails them.
void OvCheckMetafile(const TOvMetafile& metafile);
