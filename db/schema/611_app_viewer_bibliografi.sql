-- The bibliography viewer's registry rows: its package first under the
-- module's file name, then the viewer at priority 1 for the literature
-- records (table 114), so it wins over the generic viewer.
SET search_path TO kav_metadata, public;

INSERT INTO app__pakke (pakke_namn, reg_prosedyre, katalog)
VALUES ('KAVBibliografi.bpl', 'RegisterPackage', '{app}');
INSERT INTO app__viewer (viewer_namn, prioritet) VALUES ('TBibliographyViewer', 1);
INSERT INTO app__viewer_pakke (viewer_id, pakke_id) VALUES ('TBibliographyViewer', 'KAVBIBLIOGRAFI.BPL');
INSERT INTO app__viewer_tabell (viewer_id, tabell_id) VALUES ('TBibliographyViewer', 114);

RESET search_path;
