-- The storage tree of the demo, continued: under each object in a storage
-- place, the events recorded on it (classification, identifier, moves, use),
-- so a tree walks from a building down to one event of one object. The node
-- type and its symbol follow the rows of the storage tree.
SET search_path TO kav_metadata, kav_museum, public;

INSERT INTO kav__image (name, format, image, mime_type, width, height, beskrivelse)
SELECT 'Hendelse', f.name, decode(CASE f.width WHEN 16 THEN 'iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAMklEQVR42mPQ0LD5TwlmABEnNDTIwsPJgF+/vpKFqWuAjU0UiiQx/EHmhdEwoNAASjAA67/j49cS8e8AAAAASUVORK5CYII=' ELSE 'iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAATElEQVR42mPQ0LD5P5CYYdA44ISGBl3xqANGHTDqgMHngF+/vtIVjzpg8DrAxiYKr0ZqyY9GwagDRh0wWg6MRsGoA0YdMPgcMGJ7xwBStMHemjdFwAAAAABJRU5ErkJggg==' END, 'base64'),
       'image/png', f.width, f.height, 'Hendelse på en gjenstand'
FROM kav__image_format f WHERE f.name IN ('16x16', '32x32');

INSERT INTO tre__nodetype (nodetype_id, navn, tabell_id, display_navn, bilde_navn) VALUES
  (305, 'Morlend#Sted#Hendelse', 103, 'Hendelse', 'Hendelse');

INSERT INTO tre__barn_for_nodetype (barn_for_nodetype_id, forelder_nodetype_id, barn_nodetype_id, sorteringsnr,
                                    barn_query, har_barn_query) VALUES
  (406, 304, 305, 1,
   'select h.hid node_id, initcap(h.hendelsetype) || coalesce('': '' || h.hendelsetekst, '''') '
   || '|| coalesce('' ('' || to_char(h.dato, ''DD.MM.YYYY'') || '')'', '''') node_caption, '
   || 'h.hendelsetype "Hendelsestype", h.dato "Dato", h.avsluttet "Avsluttet" '
   || 'from kav_museum.relasjon r join kav_museum.hendelser h on h.hid = r.til_id '
   || 'where r.fra_id = [%ParentID%] and r.typerelasjon = ''har hendelse'' [%% and h.hid = [%ID%] %%] '
   || 'order by h.dato nulls last, h.hid',
   'select 1 from kav_museum.relasjon r where r.fra_id = [%ParentID%] and r.typerelasjon = ''har hendelse'' '
   || 'fetch first 1 rows only');

