-- A working day of the demo's museum user on a database of the first release,
-- done the way the client does it: through the server's packages (the
-- definer routines check session_user) and, where the client has no routine,
-- the plain statements a writer's viewer sends. The upgrade test runs it
-- before db/upgrade and then checks that every row it made is still there.
--
-- Run as the login kav_bruker, with or without -1 (it is one transaction
-- either way):
--   psql -X -v ON_ERROR_STOP=1 -1 -f tests/scripts/upgrade/user_work_bruker.sql
-- It commits at its end and leaves nothing open behind it: no transaction,
-- no unsaved edit, no open number edit, no server file that no media file
-- took.
--
-- The objects, places and numbers it works on are chosen by query from the
-- first release's demo collection; the new museum numbers are of the series
-- MO-2025-..., which the collection does not have.

\set QUIET on

-- The whole file is one transaction, whether psql was asked for one (-1) or
-- not: the photo upload, for one, writes its server file only in the
-- transaction that made it, and a failure half-way must leave nothing
-- behind. In a transaction psql began, the transaction started before this
-- statement; otherwise this statement started one of its own, at its own
-- start.
SELECT now() = statement_timestamp() AS egen_transaksjon \gset
\if :egen_transaksjon
BEGIN;
\endif

-- ---------------------------------------------------------------------------
-- The client's start: the user's own root, his navigator with the shortcuts
-- of the standard navigators (made at his first start), and his "Sist
-- brukt" inside the navigator.

SELECT lister__pakke.rotkatalog() AS rot \gset

CALL lister__pakke.brukar_katalog(NULL, NULL, NULL, 'NAVIGATOR', 'Navigator', :rot) \gset
\set navigator :p_katalog_id

-- The shortcuts of every standard navigator the user can read, one each
-- (the answers, their ids, are not needed).
\o /dev/null
SELECT format('CALL lister__pakke.liste_ny(NULL, %s, %s, %L, %L, NULL, NULL, NULL, NULL, %L, %s, %s)',
              :navigator,
              CASE WHEN l.snarvegtype = 'SOKJESKJEMA' THEN l.tabell_id::text ELSE 'NULL' END,
              l.namn, upper(session_user), l.snarvegtype,
              CASE WHEN l.snarvegtype = 'LISTE' THEN l.snarveg_til_liste_id::text ELSE 'NULL' END,
              CASE WHEN l.snarvegtype = 'KATALOG' THEN l.snarveg_til_katalog_id::text ELSE 'NULL' END)
  FROM kav_museum.lister__liste l
  JOIN kav_museum.lister__katalog k ON k.katalog_id = l.katalog_id AND k.katalogtype = 'STANDARDNAVIGATOR'
 WHERE l.snarvegtype IS NOT NULL
 ORDER BY l.liste_id \gexec
\o

CALL lister__pakke.brukar_katalog(NULL, NULL, NULL, 'SIST_AKSESSERT', 'Sist brukt', :navigator) \gset
\set sist_brukt :p_katalog_id

-- ---------------------------------------------------------------------------
-- What the day works on, read as the search windows read it: current
-- objects under an open storage revision, with a museum number, a term and a
-- place, each used for one thing only.
--   slaa_a, slaa_b  merged into one new object
--   dele            split into two new objects
--   nytt_nr         given a new museum number; its box is moved
--   revidert        its revision's attributes edited, commented, signed
--   avsluttet       its revision ended
--   flyttet         moved into the new box

SELECT max(objectid) FILTER (WHERE nr = 1) AS slaa_a,
       max(objectid) FILTER (WHERE nr = 2) AS slaa_b,
       max(objectid) FILTER (WHERE nr = 3) AS dele,
       max(objectid) FILTER (WHERE nr = 4) AS nytt_nr,
       max(objectid) FILTER (WHERE nr = 5) AS revidert,
       max(objectid) FILTER (WHERE nr = 6) AS avsluttet,
       max(objectid) FILTER (WHERE nr = 7) AS flyttet
  FROM (SELECT d.objectid, row_number() OVER (ORDER BY d.objectid) AS nr
          FROM kav_museum.dwh_klassifikasjon_morlend d
          JOIN kav_museum.hendelser h ON h.hid = d.klass_hid AND h.avsluttet = '0'
         WHERE d.museumsnr IS NOT NULL AND d.gjenstandsterm IS NOT NULL AND d.mag_stedid IS NOT NULL
           AND NOT EXISTS (SELECT 1 FROM kav_museum.relasjon e
                            WHERE e.fra_id = d.objectid AND e.typerelasjon = 'erstattet av')
         ORDER BY d.objectid
         LIMIT 7) x \gset

-- ---------------------------------------------------------------------------
-- A new box ("Nye bokser/flyttekontainere") on a shelf: the first shelf
-- of the storage tree that does not already hold the box that is moved
-- below.

SELECT d.mag_stedid AS flyttes_boks,
       (SELECT r.til_id FROM kav_museum.relasjon r
         WHERE r.fra_id = d.mag_stedid AND r.typerelasjon = 'del av'
         ORDER BY r.relasjontypeid DESC LIMIT 1) AS boks_fra_hylle
  FROM kav_museum.dwh_klassifikasjon_morlend d WHERE d.objectid = :nytt_nr \gset

SELECT min(stedid) AS hylle FROM kav_museum.sted
 WHERE stedstype = 'HYLLE' AND stedid <> :boks_fra_hylle \gset

CALL strekkoder.lagsteder(1, 'Boks', :hylle);

SELECT max(s.stedid) AS ny_boks
  FROM kav_museum.sted s
  JOIN kav_museum.relasjon r ON r.fra_id = s.stedid AND r.typerelasjon = 'del av' AND r.til_id = :hylle
 WHERE s.stedstype = 'BOKS' \gset

-- ---------------------------------------------------------------------------
-- Two new objects, as a writer registers them: the object row through the
-- object table's viewer (the client has no routine for it), then, in the
-- main object viewer, a storage revision with its term, kinds, measures,
-- material, reviser and comment, saved with the warehouse row; then a
-- museum number through the number edit; then a place in the new box.

-- The first: a basket.
INSERT INTO kav_museum.object (objecttypeid, registrert_dato, merknad)
SELECT objecttypeid, current_date, 'Mottatt som gave, registrert ved magasingjennomgangen'
  FROM kav_museum.objecttyper WHERE objecttype = 'morlendgjenstand'
RETURNING objectid AS ny1 \gset

SELECT kav_museum_package.ny_klassifikasjon(:ny1) AS ny1_rev \gset
SELECT kav_museum_package.lag_attributt_i_hendelse(:ny1_rev, 'gjenstandsterm', 'kurv') AS a1 \gset
SELECT kav_museum_package.lag_attributt_i_hendelse(:ny1_rev, 'gjenstandstype', 'Beholder') AS a2 \gset
SELECT kav_museum_package.lag_attributt_i_hendelse(:ny1_rev, 'lengde', '34.5') AS a3 \gset
SELECT kav_museum_package.lag_attributt_i_hendelse(:ny1_rev, 'bredde', '22.0') AS a4 \gset
SELECT kav_museum_package.lag_attributt_i_hendelse(:ny1_rev, 'høyde', '18.0') AS a5 \gset
SELECT kav_museum_package.lag_attributt_i_hendelse(:ny1_rev, 'tilstandskode', '2') AS a6 \gset
SELECT kav_museum_package.lag_attributt_i_hendelse(:ny1_rev, 'ocmkode', '287') AS a7 \gset
SELECT kav_museum_package.postmaterialtrippelframorlendmag(:ny1_rev, 'tre', 'løvtre', 'hele') AS m1 \gset
CALL kav_museum_package.leggtilactorpaahendelse(:ny1_rev, 'ble klassifisert av');
SELECT kav_museum_package.lag_strings('Flettet av vidjer; hanken er løs i den ene enden.', 'hend_kommentar')
    AS ny1_kommentar \gset
CALL kav_museum_package.ny_relasjon(:ny1_rev, :ny1_kommentar, 'has_note');
-- "Lagre": the warehouse row of the object.
CALL kav_museum_package.oppdater_dwh(:ny1, :ny1_rev, 'gjenstandsterm');
CALL kav_museum_package.oppdater_dwh_klasskommentar(:ny1,
       'Flettet av vidjer; hanken er løs i den ene enden.', :ny1_rev);

-- Its museum number ("Rediger museumsnummer": a new identifier assignment,
-- the number linked, and at the save checked, ended and taken into the
-- warehouse).
SELECT kav_museum_package.lag_identifierassigm_hendelse(:ny1) AS ny1_idh \gset
SELECT kav_museum_package.lag_museumsnummer('MO-2025-001', NULL) AS ny1_app \gset
CALL kav_museum_package.harmuseumsnr_relasjon(:ny1_idh, :ny1_app);
CALL kav_museum_package.finn_appid_til_hid(:ny1_idh);
CALL kav_museum_package.avslutt_hendelse(:ny1_idh);
CALL kav_museum_package.oppdater_dwh_mnr(:'ny1', :'ny1_idh');

-- Into the new box (it had no place: from 0).
CALL strekkoder.flyttobject(:ny1, 0, :ny_boks, false);

-- The second: a pair of mittens with a number and a sub-number.
INSERT INTO kav_museum.object (objecttypeid, registrert_dato, merknad)
SELECT objecttypeid, current_date, 'Funnet uten nummer i boks under magasingjennomgangen'
  FROM kav_museum.objecttyper WHERE objecttype = 'morlendgjenstand'
RETURNING objectid AS ny2 \gset

SELECT kav_museum_package.ny_klassifikasjon(:ny2) AS ny2_rev \gset
SELECT kav_museum_package.lag_attributt_i_hendelse(:ny2_rev, 'gjenstandsterm', 'votter') AS b1 \gset
SELECT kav_museum_package.lag_attributt_i_hendelse(:ny2_rev, 'gjenstandstype', 'Klær') AS b2 \gset
SELECT kav_museum_package.lag_attributt_i_hendelse(:ny2_rev, 'gjenstandstype', 'Tekstil') AS b3 \gset
SELECT kav_museum_package.lag_attributt_i_hendelse(:ny2_rev, 'tilstandskode', '1') AS b4 \gset
SELECT kav_museum_package.lag_attributt_i_hendelse(:ny2_rev, 'ocmkode', '291') AS b5 \gset
SELECT kav_museum_package.postmaterialtrippelframorlendmag(:ny2_rev, 'ull', 'dyrefiber', 'hele') AS m2 \gset
CALL kav_museum_package.leggtilactorpaahendelse(:ny2_rev, 'ble klassifisert av');
CALL kav_museum_package.oppdater_dwh(:ny2, :ny2_rev, 'gjenstandstype');

SELECT kav_museum_package.lag_identifierassigm_hendelse(:ny2) AS ny2_idh \gset
SELECT kav_museum_package.lag_museumsnummer('MO-2025-002', 'a') AS ny2_app \gset
CALL kav_museum_package.harmuseumsnr_relasjon(:ny2_idh, :ny2_app);
CALL kav_museum_package.finn_appid_til_hid(:ny2_idh);
CALL kav_museum_package.avslutt_hendelse(:ny2_idh);
CALL kav_museum_package.oppdater_dwh_mnr(:'ny2', :'ny2_idh');

CALL strekkoder.flyttobject(:ny2, 0, :ny_boks, false);

-- ---------------------------------------------------------------------------
-- A new museum number for an existing object (a row of the number edit
-- changed: the old number's link taken off the new assignment, the new
-- number linked in its place).

SELECT kav_museum_package.lag_identifierassigm_hendelse(:nytt_nr) AS nytt_nr_idh \gset
SELECT min(r.til_id) AS gammel_app FROM kav_museum.relasjon r
 WHERE r.fra_id = :nytt_nr_idh AND r.typerelasjon = 'har museumsnummer' \gset
CALL kav_museum_package.fjern_relasjon(:nytt_nr_idh, :gammel_app, 'har museumsnummer');
SELECT kav_museum_package.lag_museumsnummer('MO-2025-020', NULL) AS nytt_nr_app \gset
CALL kav_museum_package.harmuseumsnr_relasjon(:nytt_nr_idh, :nytt_nr_app);
CALL kav_museum_package.finn_appid_til_hid(:nytt_nr_idh);
CALL kav_museum_package.avslutt_hendelse(:nytt_nr_idh);
CALL kav_museum_package.oppdater_dwh_mnr(:'nytt_nr', :'nytt_nr_idh');

-- ---------------------------------------------------------------------------
-- A storage revision worked on in the main object viewer: the term changed
-- (naming the value read), a treatment added, the user signed as reviser, a
-- comment written; "Lagre" refreshes the warehouse row.

SELECT d.klass_hid AS rev_hid, a.attributtid AS term_id, a.attributtverdi AS term_gml
  FROM kav_museum.dwh_klassifikasjon_morlend d
  JOIN kav_museum.relasjon r ON r.fra_id = d.klass_hid AND r.typerelasjon = 'har attributt'
  JOIN kav_museum.attributter a ON a.attributtid = r.til_id AND a.attributtnavn = 'gjenstandsterm'
 WHERE d.objectid = :revidert
 ORDER BY a.attributtid LIMIT 1 \gset

CALL kav_museum_package.updateattributtverdi(:term_id, :'term_gml' || ' (revidert)', 'gjenstandsterm',
                                             :rev_hid, :'term_gml');
SELECT kav_museum_package.lag_attributt_i_hendelse(:rev_hid, 'behandling', 'Støvsuget og lagt i syrefri eske')
    AS rev_behandling \gset
CALL kav_museum_package.leggtilactorpaahendelse(:rev_hid, 'ble klassifisert av');
SELECT kav_museum_package.lag_strings('Kontrollert mot katalogkortet; termen presisert.', 'hend_kommentar')
    AS rev_kommentar \gset
CALL kav_museum_package.ny_relasjon(:rev_hid, :rev_kommentar, 'has_note');
CALL kav_museum_package.oppdater_dwh_med_verdier(:revidert, :rev_hid, 'gjenstandsterm',
                                                 :'term_gml' || ' (revidert)<v/>');
CALL kav_museum_package.oppdater_dwh_klasskommentar(:revidert,
       'Kontrollert mot katalogkortet; termen presisert.', :rev_hid);

-- Another object's revision ended ("Avslutt magasinrevisjon").
SELECT kav_museum_package.dwh_finnhendelse_for_objekt(:avsluttet, 'KLASSIFIKASJON') AS avsl_hid \gset
CALL kav_museum_package.avslutthendelseornot(:avsl_hid, true);

-- ---------------------------------------------------------------------------
-- Storage moves: an object from its box into the new box, and a whole box
-- (with the objects in it) onto another shelf. Each names the place the
-- user saw the item on.

SELECT mag_stedid AS flyttet_fra FROM kav_museum.dwh_klassifikasjon_morlend WHERE objectid = :flyttet \gset
CALL strekkoder.flyttobject(:flyttet, :flyttet_fra, :ny_boks, false);

CALL strekkoder.flyttobject(:flyttes_boks, :boks_fra_hylle, :hylle, true);

-- ---------------------------------------------------------------------------
-- A photo of the basket, uploaded from the main object viewer (table 101,
-- the storage revision view): an empty media file, a server file written in
-- two blocks, the file connected, the image loaded as a new photograph of
-- the object, its stamp image. Then the photograph linked to the object's
-- row of the object table too (102), and made the default one, which the
-- viewer's header shows.

\set png_blokk1 '89504e470d0a1a0a0000000d49484452000000040000000308020000003b9639'
\set png_blokk2 '91000000104944415478da6398966204470c383900171e0e1147d617770000000049454e44ae426082'

SELECT media_file_utilities.new_empty_external_mediafile() AS mediafil \gset
SELECT media_file_utilities.get_dest_path(1, 101) AS serverfil \gset
SELECT media_file_utilities.debug_message('<Laste opp fil via Oracle>') AS logget \gset
SELECT media_file_utilities.write_to_file(decode(:'png_blokk1', 'hex'), :'serverfil', 0) AS skrevet \gset
SELECT media_file_utilities.write_to_file(decode(:'png_blokk2', 'hex'), :'serverfil',
                                          length(decode(:'png_blokk1', 'hex'))) AS skrevet \gset
SELECT media_file_utilities.debug_message('</Laste opp fil via Oracle>') AS logget \gset
SELECT media_file_utilities.connect_media_fil_to_filename(:mediafil, :'serverfil') AS koblet \gset
SELECT media_file_utilities.loadimage(:mediafil, 'KAV_MUSEUM', :ny1, 101,
         '<IMAGE type="Digital_Foto" rec_process="1" er_digital_master="1" hardware="Phase One" '
         'software="KAV" dato="2025-03-14"/>',
         'kurv_forside.png') AS fotografi \gset
SELECT media_file_utilities.set_frimerkebilde(:mediafil,
         decode(:'png_blokk1', 'hex') || decode(:'png_blokk2', 'hex')) AS frimerke \gset

CALL media_file_utilities.add_mediagruppe_til_eobjekt(102, :ny1, :fotografi);
CALL media_file_utilities.set_def_mediagruppe_eobjekt(:fotografi, 101, :ny1);

-- ---------------------------------------------------------------------------
-- A merge of two objects into one new object, and a split of one object into
-- two ("Slå sammen eller del gjenstander"): the sources end, each pointing at
-- what it became.

CALL kav_museum_package.slaa_sammen_objekter(:'slaa_a' || '#' || :'slaa_b' || '#', 'MO-2025-010##', NULL) \gset
\set sammenslaatt :o_harlaget

CALL kav_museum_package.slaa_sammen_objekter(:'dele' || '#', 'MO-2025-011#1#MO-2025-011#2#', NULL) \gset
\set delt :o_harlaget

-- ---------------------------------------------------------------------------
-- Saved lists: a directory of his own (made as "Ny katalog" and renamed, as
-- the explorer does), a list of the new objects with a comment and their
-- places in the list window, a list of the moved boxes, the objects the
-- merge and the split made saved in a list of their own (as the merge
-- offers), a subdirectory the box list is moved into, a shortcut to the
-- object list in the navigator, and the new objects added to the shared
-- list of the storage group.

CALL lister__pakke.katalog_ny(NULL, 'Ny katalog', :rot) \gset
\set katalog :p_katalog_id
CALL lister__pakke.katalog_namn(:katalog, 'Magasingjennomgang 2025');

CALL lister__pakke.liste_ny(NULL, :katalog, 101) \gset
\set nye_liste :p_liste_id
CALL lister__pakke.liste_namn(:nye_liste, 'Nye gjenstander');
CALL lister__pakke.liste_kommentar(:nye_liste, 'Registrert under gjennomgangen, skal fotograferes');
SELECT p_addedids AS lagt_inn, p_avviste AS avviste
  FROM lister__pakke.liste_sett_inn(:nye_liste, 101, ARRAY[:ny1, :ny2, :flyttet]::bigint[]) \gset
-- The moved object went in by mistake, and is taken out again.
CALL lister__pakke.liste_ta_ut(:nye_liste, 101, ARRAY[:flyttet]::bigint[]);
CALL lister__pakke.objekt_ordning(:nye_liste, 101, :ny1, 10, 10, 1);
CALL lister__pakke.objekt_ordning(:nye_liste, 101, :ny2, 10, 40, 2);
CALL lister__pakke.liste_modifisert(:nye_liste);

SELECT regexp_replace(:'sammenslaatt' || :'delt', '#$', '') AS laget \gset
CALL lister__pakke.liste_ny(NULL, :katalog, 101) \gset
\set laget_liste :p_liste_id
CALL lister__pakke.liste_namn(:laget_liste, 'Sammenslått og delt');
SELECT p_addedids AS lagt_inn, p_avviste AS avviste
  FROM lister__pakke.liste_sett_inn(:laget_liste, 101, string_to_array(:'laget', '#')::bigint[]) \gset

CALL lister__pakke.katalog_ny(NULL, 'Ny katalog', :katalog) \gset
\set underkatalog :p_katalog_id
CALL lister__pakke.katalog_namn(:underkatalog, 'Steder');
CALL lister__pakke.liste_ny(NULL, :katalog, 111, 'Flyttede bokser') \gset
\set boks_liste :p_liste_id
SELECT p_addedids AS lagt_inn, p_avviste AS avviste
  FROM lister__pakke.liste_sett_inn(:boks_liste, 111, ARRAY[:ny_boks, :flyttes_boks]::bigint[]) \gset
CALL lister__pakke.liste_katalog(:boks_liste, :underkatalog);

CALL lister__pakke.liste_ny(NULL, :navigator, NULL, NULL, upper(session_user), NULL, NULL, NULL, NULL,
                            'LISTE', :nye_liste, NULL) \gset

SELECT l.liste_id AS felles_liste FROM kav_museum.lister__liste l
  JOIN kav_museum.lister__katalog k ON k.katalog_id = l.katalog_id AND k.namn = 'Magasinet'
 WHERE l.namn = 'Til revisjon' AND l.snarvegtype IS NULL \gset
SELECT p_addedids AS lagt_inn, p_avviste AS avviste
  FROM lister__pakke.liste_sett_inn(:felles_liste, 101, ARRAY[:ny1, :ny2]::bigint[]) \gset

-- ---------------------------------------------------------------------------
-- The day's work is saved; nothing is left open.
\if :egen_transaksjon
COMMIT;
\endif
