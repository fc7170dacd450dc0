-- The object tree of the main object viewer: node type "Morlend#Objekt" with
-- one object as its root; under it the object's events, and under each event
-- its attributes, museum numbers, barcodes, places and materials.
SET search_path TO kav_metadata, kav_museum, public;

INSERT INTO tre__nodetype (nodetype_id, navn, tabell_id, display_navn, bilde_navn) VALUES
  (590, 'Morlend#Objekt', 102, 'Gjenstand', 'Gjenstand'),
  (591, 'Morlend#Objekt#Hendelse', 103, 'Hendelse', 'Hendelse'),
  (592, 'Morlend#Objekt#Attributt', 104, 'Attributt', 'Hendelse'),
  (593, 'Morlend#Objekt#Museumsnummer', 106, 'Museumsnummer', 'Hendelse'),
  (594, 'Morlend#Objekt#Sted', 111, 'Sted', 'Magasinsted'),
  (595, 'Morlend#Objekt#Strekkode', 107, 'Strekkode', 'Hendelse'),
  (596, 'Morlend#Objekt#Materiale', NULL, 'Materiale', 'Hendelse');

INSERT INTO tre__barn_for_nodetype (barn_for_nodetype_id, forelder_nodetype_id, barn_nodetype_id, sorteringsnr,
                                    barn_query, har_barn_query) VALUES
  -- The object's events (the storage tree's event query, on the object).
  (590, 590, 591, 1,
   'select h.hid node_id, initcap(h.hendelsetype) || coalesce('': '' || h.hendelsetekst, '''') '
   || '|| coalesce('' ('' || to_char(h.dato, ''DD.MM.YYYY'') || '')'', '''') node_caption, '
   || 'h.hendelsetype "Hendelsestype", h.dato "Dato", h.avsluttet "Avsluttet" '
   || 'from kav_museum.relasjon r join kav_museum.hendelser h on h.hid = r.til_id '
   || 'where r.fra_id = [%ParentID%] and r.typerelasjon = ''har hendelse'' [%% and h.hid = [%ID%] %%] '
   || 'order by h.dato nulls last, h.hid',
   'select 1 from kav_museum.relasjon r where r.fra_id = [%ParentID%] and r.typerelasjon = ''har hendelse'' '
   || 'fetch first 1 rows only'),
  -- An event's attributes.
  (591, 591, 592, 1,
   'select a.attributtid node_id, a.attributtnavn || '': '' || coalesce(a.attributtverdi, '''') node_caption, '
   || 'a.attributtnavn "Attributt", a.attributtverdi "Verdi" '
   || 'from kav_museum.relasjon r join kav_museum.attributter a on a.attributtid = r.til_id '
   || 'where r.fra_id = [%ParentID%] and r.typerelasjon = ''har attributt'' [%% and a.attributtid = [%ID%] %%] '
   || 'order by a.attributtnavn, a.attributtid',
   'select 1 from kav_museum.relasjon r where r.fra_id = [%ParentID%] and r.typerelasjon = ''har attributt'' '
   || 'fetch first 1 rows only'),
  -- An identifier event's museum numbers.
  (592, 591, 593, 2,
   'select m.appid node_id, m.museumsnr || coalesce(''/'' || m.unr, '''') node_caption, '
   || 'm.museumsnr "Museumsnummer", m.unr "Undernummer" '
   || 'from kav_museum.relasjon r join kav_museum.appelations m on m.appid = r.til_id '
   || 'where r.fra_id = [%ParentID%] and r.typerelasjon = ''har museumsnummer'' [%% and m.appid = [%ID%] %%] '
   || 'order by 2',
   'select 1 from kav_museum.relasjon r where r.fra_id = [%ParentID%] and r.typerelasjon = ''har museumsnummer'' '
   || 'fetch first 1 rows only'),
  -- An identifier event's barcodes.
  (593, 591, 595, 3,
   'select a.appid node_id, a.app_verdi node_caption, a.app_type "Type" '
   || 'from kav_museum.relasjon r join kav_museum.appellation a on a.appid = r.til_id '
   || 'where r.fra_id = [%ParentID%] and r.typerelasjon = ''har strekkodeid'' [%% and a.appid = [%ID%] %%] '
   || 'order by 2',
   'select 1 from kav_museum.relasjon r where r.fra_id = [%ParentID%] and r.typerelasjon = ''har strekkodeid'' '
   || 'fetch first 1 rows only'),
  -- The places of an event: where a move put the object, where it was used.
  (594, 591, 594, 4,
   'select s.stedid node_id, s.stedtekst || '' ('' || r.typerelasjon || '')'' node_caption, '
   || 's.stedstype "Stedstype", r.typerelasjon "Rolle" '
   || 'from kav_museum.relasjon r join kav_museum.sted s on s.stedid = r.fra_id '
   || 'where r.til_id = [%ParentID%] and r.typerelasjon in (''til_sted'', ''brukssted'') '
   || '[%% and s.stedid = [%ID%] %%] order by s.stedtekst',
   'select 1 from kav_museum.relasjon r where r.til_id = [%ParentID%] '
   || 'and r.typerelasjon in (''til_sted'', ''brukssted'') fetch first 1 rows only'),
  -- A revision's material triples.
  (595, 591, 596, 5,
   'select m.matrid node_id, concat_ws('', '', m.materiale, m.materialtype, m.materialelement) node_caption '
   || 'from kav_museum.relasjon r join kav_museum.materialer m on m.matrid = r.fra_id '
   || 'where r.til_id = [%ParentID%] and r.typerelasjon = ''har materiale'' [%% and m.matrid = [%ID%] %%] '
   || 'order by 2',
   'select 1 from kav_museum.relasjon r where r.til_id = [%ParentID%] and r.typerelasjon = ''har materiale'' '
   || 'fetch first 1 rows only');
