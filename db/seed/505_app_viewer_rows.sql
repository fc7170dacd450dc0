-- Demo content of the viewer registry: the generic viewer, in the module
-- registered as KAVGENERICVIEWER.BPL, shows every table of the demo at
-- priority 99, so that any viewer registered for a table at a smaller
-- priority takes its place.
SET search_path TO kav_metadata, public;

INSERT INTO app__viewer (viewer_namn, prioritet) VALUES ('TKavGenericViewer', 99);
INSERT INTO app__viewer_pakke (viewer_id, pakke_id) VALUES ('TKavGenericViewer', 'KAVGENERICVIEWER.BPL');
INSERT INTO app__viewer_tabell (viewer_id, tabell_id)
SELECT 'TKavGenericViewer', tabell_id FROM skjema__tabell;
