-- A copy set-up of the photo archive's type "Foto, Hvel": what a registrar
-- typing a series of cards from one album carries over from the card just
-- left. Fields are filled only where the new card has none; the genres,
-- places, themes and persons are added to its classification.
SET search_path TO kav_metadata, pg_catalog;

INSERT INTO kopi_oppsett__oppsett (kopi_oppsett_id, type_id, navn, beskrivelse, kopi_oppsett_innhold) VALUES
  (631, 630, 'Samme album', 'Samling, registrering, datering, steder, temaer, sjangre og personer',
   E'<oppsett>\r\n'
   || E'   <tabell navn="FOTO_KORT" skjema="KAV_HVELFOTOADM">\r\n'
   || E'      <felt navn="SAMLING"/>\r\n'
   || E'      <felt navn="REGISTRERT_DATO"/>\r\n'
   || E'      <felt navn="REGISTRERT_AV"/>\r\n'
   || E'   </tabell>\r\n'
   || E'   <tabell navn="FOTO_KLASSIFIKASJON" skjema="KAV_HVELFOTOADM">\r\n'
   || E'      <felt navn="ANNEN_INFORMASJON"/>\r\n'
   || E'      <felt navn="DATERING_FRA"/>\r\n'
   || E'      <felt navn="DATERING_TIL"/>\r\n'
   || E'      <felt navn="DATERING_KOMM"/>\r\n'
   || E'      <felt navn="STEDKOMMENTAR"/>\r\n'
   || E'   </tabell>\r\n'
   || E'   <tabell navn="KLASSIFIKASJON_SJANGER" skjema="KAV_HVELFOTOADM">\r\n'
   || E'      <felt navn="SJANGER_ID"/>\r\n'
   || E'   </tabell>\r\n'
   || E'   <tabell navn="KLASSIFIKASJON_STED" skjema="KAV_HVELFOTOADM">\r\n'
   || E'      <felt navn="STED_ID"/>\r\n'
   || E'   </tabell>\r\n'
   || E'   <tabell navn="KLASSIFIKASJON_TEMA" skjema="KAV_HVELFOTOADM">\r\n'
   || E'      <felt navn="TEMA_ID"/>\r\n'
   || E'   </tabell>\r\n'
   || E'   <tabell navn="KLASSIFIKASJON_PERSON_ROLLE" skjema="KAV_HVELFOTOADM">\r\n'
   || E'      <felt navn="PERSON_ID"/>\r\n'
   || E'      <felt navn="PERSONROLLE_ID"/>\r\n'
   || E'   </tabell>\r\n'
   || E'</oppsett>\r\n');
