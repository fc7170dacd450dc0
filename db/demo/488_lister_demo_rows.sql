-- Demo content of the saved lists: the users and groups, a root per demo
-- user, a shared root for everybody at the museum with a standard-navigator
-- directory, lists of every kind over the demo collection and a report.
-- Each user's "Navigator" and "Sist brukt" are made by the client at its
-- first start.
SET search_path TO kav_museum, public;

INSERT INTO lister__brukarar (usr, namn) VALUES
  ('kav_admin', 'Administrator'),
  ('kav_bruker', 'Museumsbruker'),
  ('kav_lesar', 'Lesebruker');

INSERT INTO lister__grupper (gruppe_id, gruppe) VALUES
  (1, 'Alle ved museet'),
  (2, 'Magasinet');

INSERT INTO lister__brukar_gruppe (usr, gruppe_id) VALUES
  ('kav_admin', 1), ('kav_bruker', 1), ('kav_lesar', 1),
  ('kav_admin', 2), ('kav_bruker', 2);

-- The users' own roots are marked as such: kav_admin owns the shared root
-- too, and his navigator belongs in his own.
INSERT INTO lister__katalog (katalog_id, forelder_id, namn, usr, gruppe_id, modus, ekspandert, katalogtype,
                             brukarrot) VALUES
  (1, 0, 'Administrator', 'kav_admin', NULL, 0, 'N', NULL, true),
  (2, 0, 'Museumsbruker', 'kav_bruker', NULL, 0, 'N', NULL, true),
  (3, 0, 'Lesebruker', 'kav_lesar', NULL, 0, 'N', NULL, true),
  (4, 0, 'Felles', 'kav_admin', 1, 4, 'Y', NULL, false),
  (5, 4, 'Standardnavigator', 'kav_admin', 1, 3, 'N', 'STANDARDNAVIGATOR', false),
  (6, 4, 'Magasinet', 'kav_admin', 2, 2, 'N', NULL, false);
SELECT setval('lister__katalog_seq', 100);

-- Lists in the shared root: a pick list of boxes, a list made by SQL, a
-- saved search of shelves, and a list that mixes places and objects.
INSERT INTO lister__liste (katalog_id, namn, usr, gruppe_id, modus, tabell_id, sporring, kommentar) VALUES
  (4, 'Bokser', 'kav_admin', 1, 4, 111, NULL, 'De første boksene i magasinet'),
  (4, 'Alle magasiner', 'kav_admin', 1, 4, 111,
   'select stedid from kav_museum.sted where stedstype = ''MAGASIN''', NULL),
  (4, 'Reoler', 'kav_admin', 1, 4, 111,
   E'<Query>\r\n   <Node ID="1" TableID="111">\r\n   </Node>\r\n   <Constraints>\r\n'
   || E'      <Constraint Type="String"><Value>REOL</Value><FieldRef NodeID="1" FieldID="10063"/></Constraint>\r\n'
   || E'   </Constraints>\r\n</Query>', 'Søk etter reoler'),
  (4, 'Blandet utvalg', 'kav_admin', 1, 4, NULL, NULL, 'Steder og gjenstander'),
  (2, 'Mine gjenstander', 'kav_bruker', NULL, 0, 102, NULL, NULL),
  (6, 'Til revisjon', 'kav_bruker', 2, 2, 101, NULL, NULL);

INSERT INTO lister__listedata (liste_id, tabell_id, objekt_id, usr, gruppe_id, modus)
SELECT l.liste_id, 111, s.stedid, l.usr, l.gruppe_id, l.modus
FROM lister__liste l,
     (SELECT stedid FROM sted WHERE stedstype = 'BOKS' ORDER BY stedid LIMIT 10) s
WHERE l.namn = 'Bokser';

INSERT INTO lister__listedata (liste_id, tabell_id, objekt_id, usr, gruppe_id, modus)
SELECT l.liste_id, m.tabell_id, m.id, l.usr, l.gruppe_id, l.modus
FROM lister__liste l,
     (SELECT 111 AS tabell_id, stedid AS id FROM (SELECT stedid FROM sted WHERE stedstype = 'MAGASIN'
                                                  ORDER BY stedid LIMIT 3) a
      UNION ALL
      SELECT 102, objectid FROM (SELECT objectid FROM object ORDER BY objectid LIMIT 3) b) m
WHERE l.namn = 'Blandet utvalg';

INSERT INTO lister__listedata (liste_id, tabell_id, objekt_id, usr, gruppe_id, modus)
SELECT l.liste_id, l.tabell_id, o.objectid, l.usr, l.gruppe_id, l.modus
FROM lister__liste l, (SELECT objectid FROM object ORDER BY objectid DESC LIMIT 5) o
WHERE l.namn IN ('Mine gjenstander', 'Til revisjon');

-- The shortcuts every user's navigator receives.
INSERT INTO lister__liste (katalog_id, namn, usr, gruppe_id, modus, tabell_id, snarvegtype,
                           snarveg_til_liste_id, snarveg_til_katalog_id)
SELECT 5, 'Søk i magasinrevisjonen', 'kav_admin', 1, 3, 101, 'SOKJESKJEMA', NULL::integer, NULL::integer
UNION ALL SELECT 5, 'Søk i steder', 'kav_admin', 1, 3, 111, 'SOKJESKJEMA', NULL::integer, NULL::integer
UNION ALL SELECT 5, 'Bokser', 'kav_admin', 1, 3, 111, 'LISTE', liste_id, NULL FROM lister__liste WHERE namn = 'Bokser'
UNION ALL SELECT 5, 'Felles', 'kav_admin', 1, 3, 0, 'KATALOG', NULL, 4;

INSERT INTO rapporter__rapport (folder_id, item_name, skjema_navn, tabell_navn, usr, modus, gruppe_id) VALUES
  (4, 'Gjenstandsliste', 'KAV_MUSEUM', 'VIEW_MORLEND_MAGASINREVISJON', 'kav_admin', 4, 1);
