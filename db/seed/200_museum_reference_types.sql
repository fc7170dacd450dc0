-- The reference tables every collection needs: object, event, relation,
-- attribute, place and actor types, comment tags, the material triples, and
-- the NORMARC field codes of the literature register.
SET search_path TO kav_museum, public;

-- Reference tables ------------------------------------------------------------------

INSERT INTO objecttyper (objecttype, beskrivelse) VALUES
  ('morlendgjenstand', 'Gjenstand i Morlend-samlingen'),
  ('depositumgjenstand', 'Gjenstand deponert av en annen institusjon'),
  ('innlånt gjenstand', 'Gjenstand lånt inn for utstilling');

INSERT INTO hendelsetyper (hendelsetype, display_navn, beskrivelse) VALUES
  ('KLASSIFIKASJON', 'Magasinrevisjon', 'Klassifisering og kontroll av gjenstanden i magasinet'),
  ('IDENTIFIERASSIGNMENT', 'Museumsnummer', 'Tildeling av museumsnummer og strekkode'),
  ('FLYTTING', 'Flytting', 'Gjenstanden eller stedet er plassert på et magasinsted'),
  ('BRUK', 'Bruk', 'Hvor og av hvem gjenstanden ble brukt');

INSERT INTO relasjonstyper (typerelasjon, fra_beskrivelse, til_beskrivelse, beskrivelse) VALUES
  ('har hendelse', 'gjenstand eller sted', 'hendelse', 'Hendelse registrert på gjenstanden'),
  ('har attributt', 'hendelse', 'attributt', 'Verdi registrert ved hendelsen'),
  ('har museumsnummer', 'hendelse', 'museumsnummer', 'Museumsnummer tildelt ved hendelsen'),
  ('har strekkodeid', 'hendelse', 'strekkode', 'Strekkode tildelt ved hendelsen'),
  ('har materiale', 'materialtrippel', 'hendelse', 'Materiale registrert ved revisjonen'),
  ('har tidsrom', 'hendelse', 'tidsrom', 'Tidsrommet for hendelsen'),
  ('har tidspunkt', 'tidsrom', 'tidspunkt', 'Dato i tidsrommet'),
  ('has_note', 'hendelse', 'tekst', 'Kommentar til hendelsen'),
  ('ble klassifisert av', 'person', 'hendelse', 'Hvem som reviderte gjenstanden'),
  ('til_sted', 'sted', 'flytting', 'Stedet flyttingen plasserte gjenstanden på'),
  ('del av', 'sted', 'overordnet sted', 'Stedet ligger i det overordnede stedet'),
  ('brukssted', 'sted', 'bruk', 'Stedet gjenstanden ble brukt'),
  ('brukt av folkegruppe', 'folkegruppe', 'bruk', 'Folkegruppen som brukte gjenstanden'),
  ('feil sted', 'sted', 'bruk', 'Stedet er feil for denne bruken'),
  ('strekkode sted', 'sted', 'bruk', 'Stedet skrives på etiketten'),
  ('feil folkegruppe', 'folkegruppe', 'bruk', 'Folkegruppen er feil for denne bruken'),
  ('strekkode folk', 'folkegruppe', 'bruk', 'Folkegruppen skrives på etiketten');

INSERT INTO attributttyper (attributtnavn, display_navn, sorteringsnr) VALUES
  ('gjenstandsterm', 'Gjenstand', 1),
  ('gjenstandstype', 'Gjenstandstype', 2),
  ('materiale_trippel', 'Materiale', 3),
  ('maal', 'Mål', 4),
  ('lengde', 'Lengde (cm)', 5),
  ('bredde', 'Bredde (cm)', 6),
  ('høyde', 'Høyde (cm)', 7),
  ('tykkelse', 'Tykkelse (cm)', 8),
  ('diameter', 'Diameter (cm)', 9),
  ('tverrmål', 'Tverrmål (cm)', 10),
  ('stl', 'Største lengde (cm)', 11),
  ('stb', 'Største bredde (cm)', 12),
  ('stt', 'Største tykkelse (cm)', 13),
  ('sth', 'Største høyde (cm)', 14),
  ('stm', 'Største mål (cm)', 15),
  ('tilstandskode', 'Tilstandskode', 16),
  ('tilstandsbeskrivelse', 'Tilstandsbeskrivelse', 17),
  ('behandling', 'Behandling', 18),
  ('ocmkode', 'OCM-kode', 19),
  ('ocm-kode', 'OCM-kode (eldre navn)', 20);

INSERT INTO stedstyper (stedstype, display_navn, nivaa, er_magasin) VALUES
  ('BYGNING', 'Bygning', 1, '1'),
  ('ROM', 'Rom', 2, '1'),
  ('OMRAADE', 'Område', 3, '1'),
  ('MAGASIN', 'Magasin', 4, '1'),
  ('REOL', 'Reol', 5, '1'),
  ('SEKSJON', 'Seksjon', 6, '1'),
  ('HYLLE', 'Hylle', 7, '1'),
  ('BOKS', 'Boks', 8, '1'),
  ('FLYTTEKONTAINER', 'Flyttekontainer', 8, '1'),
  ('LAND', 'Land', 1, '0'),
  ('REGION', 'Region', 2, '0'),
  ('LOKALITET', 'Lokalitet', 3, '0');

INSERT INTO actortyper (actortype, beskrivelse) VALUES
  ('PERSON', 'Person'),
  ('INSTITUSJON', 'Institusjon eller firma');

INSERT INTO kommentar_tag (navn, beskrivelse, sorteringsnr) VALUES
  ('merk', 'Merknad fra revisor', 1),
  ('usikker', 'Usikker opplysning', 2),
  ('kilde', 'Henvisning til kilde', 3),
  ('skade', 'Beskrivelse av skade', 4),
  ('foto', 'Gjelder fotografiet', 5);

-- Material triples: material, kind of material, part of the object.
WITH k(nr, materiale, materialtype, materialelement) AS (VALUES
  (1, 'jern', 'metall', 'blad'), (2, 'jern', 'metall', 'hele'), (3, 'tre', 'løvtre', 'skaft'),
  (4, 'tre', 'løvtre', 'hele'), (5, 'tre', 'bartre', 'hele'), (6, 'lær', 'skinn', 'reim'),
  (7, 'skinn', 'dyremateriale', 'hele'), (8, 'bomull', 'plantefiber', 'hele'), (9, 'ull', 'dyrefiber', 'hele'),
  (10, 'silke', 'dyrefiber', 'hele'), (11, 'leire', 'keramikk', 'hele'), (12, 'messing', 'metall', 'beslag'),
  (13, 'sølv', 'metall', 'hele'), (14, 'glassperler', 'glass', 'pynt'), (15, 'bein', 'dyremateriale', 'hele'),
  (16, 'horn', 'dyremateriale', 'skaft'), (17, 'never', 'bark', 'hele'), (18, 'siv', 'plantefiber', 'hele'),
  (19, 'kalebass', 'plantemateriale', 'hele'), (20, 'fjær', 'dyremateriale', 'pynt'),
  (21, 'papir', 'plantefiber', 'hele'), (22, 'stein', 'mineral', 'hele'), (23, 'skjell', 'dyremateriale', 'pynt'),
  (24, 'bambus', 'plantemateriale', 'hele'), (25, 'kobber', 'metall', 'hele'), (26, 'gull', 'metall', 'pynt'),
  (27, 'rotting', 'plantefiber', 'hele'), (28, 'lakk', 'overflatebehandling', 'overflate'),
  (29, 'pigment', 'fargestoff', 'dekor'), (30, 'tre', 'løvtre', 'ramme')
), t AS (
  INSERT INTO typer (avtype, typeverdi)
  SELECT 'materiale_trippel', materiale || ', ' || materialtype || ', ' || materialelement FROM k ORDER BY nr
  RETURNING typeid, typeverdi
)
INSERT INTO materialer (matrid, materiale, materialtype, materialelement)
SELECT t.typeid, k.materiale, k.materialtype, k.materialelement
FROM t JOIN k ON t.typeverdi = k.materiale || ', ' || k.materialtype || ', ' || k.materialelement
ORDER BY t.typeid;

-- NORMARC field codes.
INSERT INTO bibl_normarc_feltkode (feltkode, feltnamn, sortering) VALUES
  (20, 'ISBN', 1), (100, 'Hovedinnførsel - personnavn', 2), (245, 'Tittel og ansvarsangivelse', 3),
  (260, 'Utgivelse', 4), (300, 'Fysisk beskrivelse', 5), (500, 'Generell note', 6), (650, 'Emneord', 7);
INSERT INTO bibl_normarc_delfeltkode (feltkode, delfeltkode, feltnamn, sortering) VALUES
  (20, 'a', 'ISBN', 1),
  (100, 'a', 'Navn', 1), (100, 'd', 'Datoer', 2),
  (245, 'a', 'Hovedtittel', 1), (245, 'b', 'Undertittel', 2), (245, 'c', 'Ansvarsangivelse', 3),
  (260, 'a', 'Utgivelsessted', 1), (260, 'b', 'Utgiver', 2), (260, 'c', 'Utgivelsesår', 3),
  (300, 'a', 'Omfang', 1), (300, 'b', 'Illustrasjoner', 2),
  (500, 'a', 'Note', 1),
  (650, 'a', 'Emneord', 1);
