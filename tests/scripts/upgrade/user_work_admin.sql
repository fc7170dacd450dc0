-- The demo administrator's work on a database of the first release, done the
-- way the client does it: a new user and a new group through the user
-- package, a shared directory of saved lists for the group with a list and a
-- shortcut in the standard navigator, a viewer registered for a table, and a
-- new version of a program package uploaded. The upgrade test runs it before
-- db/upgrade and then checks that every row it made is still there.
--
-- Run as the login kav_admin, with or without -1 (it is one transaction
-- either way):
--   psql -X -v ON_ERROR_STOP=1 -1 -f tests/scripts/upgrade/user_work_admin.sql
-- It commits at its end and leaves nothing open behind it: no transaction,
-- no large object of its own that no version row took.
--
-- It does not depend on tests/scripts/upgrade/user_work_bruker.sql: either
-- may run first.

\set QUIET on

-- The whole file is one transaction, whether psql was asked for one (-1) or
-- not: a failure half-way must leave nothing behind (a login role without
-- its register row, a large object that no version took). In a transaction
-- psql began, the transaction started before this statement; otherwise this
-- statement started one of its own, at its own start.
SELECT now() = statement_timestamp() AS egen_transaksjon \gset
\if :egen_transaksjon
BEGIN;
\endif

-- ---------------------------------------------------------------------------
-- A new user ("Ny bruker" in the users' window): a login role that may write
-- the collection and edit objects in the main object viewer, in the groups
-- of the whole museum and of the storage, with his own root directory.
--
-- The password reaches the server only as its SCRAM-SHA-256 verifier, as
-- the client sends it. It is the verifier of the throwaway test password
-- "Magasin-oppgradering-1" (4096 rounds, a fixed salt), so that an upgrade
-- test can log on as him afterwards; no real user has it.

\set verifier 'SCRAM-SHA-256$4096:awe0k37wehvJsHxT8gMrJQ==$baU6vDLPenT1V+2uk7h+hMWE3h0HiWXIFmh6Tm3YbQY=:6WmI1OPOKMgTaGx/Ma7KSi2lJbaq01VEfUgCuC0A4pA='

SELECT gruppe_id AS alle FROM kav_museum.lister__grupper WHERE gruppe = 'Alle ved museet' \gset
SELECT gruppe_id AS magasinet FROM kav_museum.lister__grupper WHERE gruppe = 'Magasinet' \gset

CALL kav_brukar_admin.ny_brukar(NULL, 'magasinassistent', 'Magasinassistent', :'verifier',
                                ARRAY['kav_skriv', 'kavr_morlend_rediger'], ARRAY[:alle, :magasinet]) \gset
\set ny_rot :p_katalog_id

-- ---------------------------------------------------------------------------
-- A new group of the museum's photographers: the administrator himself (a
-- row is given only a group its owner is in), the demo user and the new one.

SELECT kav_brukar_admin.ny_gruppe('Fotografene', ARRAY['kav_admin', 'kav_bruker', 'magasinassistent'])
    AS fotografene \gset

-- ---------------------------------------------------------------------------
-- A shared top directory for the group (only an administrator makes one in
-- directory 0): made as "Ny katalog" and renamed, as the explorer does; the
-- group may change it, everybody may read it. In it a list of the objects
-- to photograph, which takes the directory's group and mode.

CALL lister__pakke.katalog_ny(NULL, 'Ny katalog', 0) \gset
\set foto_katalog :p_katalog_id
CALL lister__pakke.katalog_namn(:foto_katalog, 'Fotografering');
CALL lister__pakke.katalog_gruppe(:foto_katalog, :fotografene);
CALL lister__pakke.katalog_modus(:foto_katalog, 4);

CALL lister__pakke.liste_ny(NULL, :foto_katalog, 101, 'Skal fotograferes') \gset
\set foto_liste :p_liste_id
CALL lister__pakke.liste_kommentar(:foto_liste, 'Gjenstander uten fotografi fra avsluttede revisjoner');
SELECT array_agg(objectid ORDER BY objectid) AS uten_foto
  FROM (SELECT d.objectid FROM kav_museum.dwh_klassifikasjon_morlend d
         WHERE d.avsluttet = '1' AND d.mediagruppe_enhets_id IS NULL
         ORDER BY d.objectid LIMIT 6) x \gset
SELECT p_addedids AS lagt_inn, p_avviste AS avviste
  FROM lister__pakke.liste_sett_inn(:foto_liste, 101, :'uten_foto'::bigint[]) \gset

-- A search-form shortcut in the directory, and the directory put into the
-- standard navigator, whose shortcuts reach every user's navigator.
CALL lister__pakke.liste_ny(NULL, :foto_katalog, 101, NULL, upper(session_user), NULL, NULL, NULL, NULL,
                            'SOKJESKJEMA', NULL, NULL) \gset
SELECT katalog_id AS standardnavigator FROM kav_museum.lister__katalog
 WHERE katalogtype = 'STANDARDNAVIGATOR' AND usr = session_user ORDER BY katalog_id LIMIT 1 \gset
CALL lister__pakke.liste_ny(NULL, :standardnavigator, NULL, NULL, upper(session_user), NULL, NULL, NULL, NULL,
                            'KATALOG', NULL, :foto_katalog) \gset

-- ---------------------------------------------------------------------------
-- The viewer registry (the version dialog's viewer tab, plain statements of
-- an administrator): the HTML viewer also shows the literature links of an
-- object, for those who may write.

INSERT INTO kav_metadata.app__viewer_tabell (viewer_id, tabell_id, "ktrl#les_rolle")
SELECT 'TKavViewHTML', t.tabell_id, 'KAV_SKRIV'
  FROM kav_metadata.skjema__tabell t WHERE t.skjema = 'KAV_MUSEUM' AND t.navn = 'OBJEKT_LITTERATUR';

-- ---------------------------------------------------------------------------
-- A new version of a program package, as the version control registers one:
-- the file compressed with zlib, written into a large object of the
-- uploader in two blocks, and the version row with the uncompressed length
-- and SHA-256 (version 1.2.0.5, its four parts 16 bits each); the version
-- table takes the object over (its owner copies it under the same oid).

\set pakke_blokk1 '78daf3760cf3730d72f2f473f3d74b2ac85130d433d233d033b55248cb2fc9cfce2f2a29cb2ccecbcc4b07f2'
\set pakke_blokk2 '8b14b24bf38a4b8a1373738002a9790a1a25a9c5254995e9e99a5cde83ca1800ddb048c4'

SELECT lo_create(0)::bigint AS binaer \gset
SELECT lo_put(:binaer, 0, decode(:'pakke_blokk1', 'hex')) AS skrevet \gset
SELECT lo_put(:binaer, length(decode(:'pakke_blokk1', 'hex')), decode(:'pakke_blokk2', 'hex')) AS skrevet \gset
INSERT INTO kav_metadata.app__pakke_versjonar (pakke_id, versjon, bpl, bytes, sha256)
SELECT p.pakke_id, 281483566645253, :binaer::oid, 213,
       decode('fd6742147cd25d6a0f8a39aa50e2951327c5cce5d512227593ac3edb27b7aed5', 'hex')
  FROM kav_metadata.app__pakke p WHERE p.pakke_id = 'KAVNERBINFO.BPL';

-- ---------------------------------------------------------------------------
-- The day's work is saved; nothing is left open.
\if :egen_transaksjon
COMMIT;
\endif
