-- The HTML viewer (TKavViewHTML of the module KAVFellesViewer.bpl) for the
-- demo tables whose collection schema presents them as pages and that have
-- no viewer of their own: persons, events and photos, at priority 1 before
-- the generic viewer. The module's package row comes first, under its file
-- name, so that the registry's row names a known package.
SET search_path TO kav_metadata, public;

INSERT INTO app__pakke (pakke_namn, reg_prosedyre, katalog)
VALUES ('KAVFellesViewer.bpl', 'RegisterPackage', '{app}');
INSERT INTO app__viewer (viewer_namn, prioritet) VALUES ('TKavViewHTML', 1);
INSERT INTO app__viewer_pakke (viewer_id, pakke_id) VALUES ('TKavViewHTML', 'KAVFELLESVIEWER.BPL');
INSERT INTO app__viewer_tabell (viewer_id, tabell_id)
SELECT 'TKavViewHTML', tabell_id FROM skjema__tabell
 WHERE upper(skjema) = 'KAV_MUSEUM' AND upper(navn) IN ('PERSON', 'HENDELSER', 'FOTO');

RESET search_path;
