-- The demo collection of the ethnographic Morlend collection: the storage
-- buildings with their places, staff and other persons, places and ethnic
-- groups of use, literature, and a few thousand objects made by the
-- collection generator. Everything is deterministic.
SET search_path TO kav_museum, public;

-- Persons: the museum's staff (revisers, one per demo login), photographers
-- and the collectors and donors of the collection.
INSERT INTO person (navn, username, actortypeid, fodt_aar, dod_aar, yrke, bosted)
SELECT p.navn, p.username, (SELECT actortypeid FROM actortyper WHERE actortype = 'PERSON'),
       p.fodt, p.dod, p.yrke, p.bosted
FROM (VALUES
  (1, 'Kari Nordby', 'KAV_ADMIN', 1968, NULL::int, 'Magasinforvalter', 'Oslo'),
  (2, 'Per Haugen', 'KAV_BRUKER', 1975, NULL, 'Konservator', 'Oslo'),
  (3, 'Ingrid Solberg', NULL, 1981, NULL, 'Registrator', 'Bærum'),
  (4, 'Nils Bakken', NULL, 1959, NULL, 'Museumstekniker', 'Lillestrøm'),
  (5, 'Astrid Moen', NULL, 1972, NULL, 'Konservator', 'Oslo'),
  (6, 'Lars Strand', NULL, 1988, NULL, 'Registrator', 'Drammen'),
  (7, 'Sigrid Dahl', NULL, 1965, NULL, 'Magasinforvalter', 'Asker'),
  (8, 'Knut Lie', NULL, 1979, NULL, 'Museumstekniker', 'Oslo'),
  (9, 'Berit Hagen', NULL, 1957, NULL, 'Fotograf', 'Oslo'),
  (10, 'Arne Johnsen', NULL, 1983, NULL, 'Fotograf', 'Ski'),
  (11, 'Liv Berg', NULL, 1946, 2019, 'Fotograf', 'Oslo'),
  (12, 'Olav Kristiansen', NULL, 1849, 1921, 'Misjonær', 'Stavanger'),
  (13, 'Gunhild Pedersen', NULL, 1862, 1940, 'Lærerinne', 'Bergen'),
  (14, 'Hans Andersen', NULL, 1855, 1930, 'Sjøkaptein', 'Arendal'),
  (15, 'Marit Larsen', NULL, 1890, 1975, 'Etnograf', 'Oslo'),
  (16, 'Johan Olsen', NULL, 1871, 1949, 'Handelsmann', 'Trondheim'),
  (17, 'Solveig Nilsen', NULL, 1902, 1988, 'Lege', 'Tromsø'),
  (18, 'Erik Jensen', NULL, 1884, 1962, 'Diplomat', 'Oslo'),
  (19, 'Randi Karlsen', NULL, 1921, 2004, 'Etnograf', 'Oslo'),
  (20, 'Torstein Vik', NULL, 1866, 1937, 'Sjømann', 'Kristiansand'),
  (21, 'Aslaug Sæther', NULL, 1899, 1981, 'Sykepleier', 'Ålesund'),
  (22, 'Halvor Brekke', NULL, 1938, 2015, 'Ingeniør', 'Skien'),
  (23, 'Ragnhild Fossum', NULL, 1911, 1996, 'Misjonær', 'Hamar'),
  (24, 'Einar Tveit', NULL, 1877, 1955, 'Kjøpmann', 'Haugesund'),
  (25, 'Kristine Holm', NULL, 1948, NULL, 'Antropolog', 'Oslo')
) AS p(nr, navn, username, fodt, dod, yrke, bosted)
ORDER BY p.nr;
INSERT INTO person (navn, actortypeid, yrke, bosted, merknad)
SELECT 'Morlend misjonsselskap', actortypeid, NULL, 'Stavanger', 'Giver av flere samlinger'
FROM actortyper WHERE actortype = 'INSTITUSJON';

-- Ethnic groups, and the places of use: country > region > locality.
INSERT INTO folkegrupper (folkegruppe, owc, region)
SELECT f, owc, region FROM (VALUES
  (1, 'Samer', 'EP04', 'Nord-Skandinavia'), (2, 'Ashanti', 'FE12', 'Vest-Afrika'),
  (3, 'Yoruba', 'FF62', 'Vest-Afrika'), (4, 'Dogon', 'FA16', 'Vest-Afrika'),
  (5, 'Maasai', 'FL12', 'Øst-Afrika'), (6, 'Merina', 'FY08', 'Madagaskar'),
  (7, 'Zulu', 'FX20', 'Sørlige Afrika'), (8, 'Newar', 'AK05', 'Himalaya'),
  (9, 'Yi', 'AE09', 'Sørvest-Kina'), (10, 'Ainu', 'AB06', 'Nord-Japan'),
  (11, 'Balinesere', 'OF07', 'Indonesia'), (12, 'Iatmul', 'OJ11', 'Melanesia'),
  (13, 'Yolngu', 'OI08', 'Australia'), (14, 'Zapotekere', 'NU33', 'Mellom-Amerika'),
  (15, 'Quechua', 'SE13', 'Andes'), (16, 'Aymara', 'SF05', 'Andes'),
  (17, 'Inuitter', 'NA10', 'Arktis'), (18, 'Hopi', 'NT09', 'Nord-Amerika'),
  (19, 'Khalkha', 'AH06', 'Sentral-Asia'), (20, 'Tukano', 'SQ19', 'Amazonas'),
  (21, 'Amhara', 'MP05', 'Øst-Afrika')
) AS x(nr, f, owc, region)
ORDER BY nr;

DO $$
DECLARE
  r record;
  land_id bigint; region_id bigint; lok_id bigint;
BEGIN
  FOR r IN SELECT * FROM (VALUES
    (1, 'Norge', 'Finnmark', 'Kautokeino', 'EP04'),
    (2, 'Sverige', 'Norrbotten', 'Jokkmokk', 'EP04'),
    (3, 'Ghana', 'Ashanti', 'Kumasi', 'FE12'),
    (4, 'Nigeria', 'Oyo', 'Ibadan', 'FF62'),
    (5, 'Mali', 'Mopti', 'Bandiagara', 'FA16'),
    (6, 'Kenya', 'Rift Valley', 'Narok', 'FL12'),
    (7, 'Tanzania', 'Arusha', 'Ngorongoro', 'FL12'),
    (8, 'Madagaskar', 'Analamanga', 'Antananarivo', 'FY08'),
    (9, 'Sør-Afrika', 'KwaZulu-Natal', 'Eshowe', 'FX20'),
    (10, 'Nepal', 'Bagmati', 'Bhaktapur', 'AK05'),
    (11, 'Kina', 'Yunnan', 'Chuxiong', 'AE09'),
    (12, 'Japan', 'Hokkaido', 'Shiraoi', 'AB06'),
    (13, 'Indonesia', 'Bali', 'Ubud', 'OF07'),
    (14, 'Papua Ny-Guinea', 'East Sepik', 'Ambunti', 'OJ11'),
    (15, 'Australia', 'Northern Territory', 'Yirrkala', 'OI08'),
    (16, 'Mexico', 'Oaxaca', 'Mitla', 'NU33'),
    (17, 'Peru', 'Cusco', 'Pisac', 'SE13'),
    (18, 'Bolivia', 'La Paz', 'Achacachi', 'SF05'),
    (19, 'Grønland', 'Sermersooq', 'Tasiilaq', 'NA10'),
    (20, 'Canada', 'Nunavut', 'Igloolik', 'NA10'),
    (21, 'USA', 'Arizona', 'Second Mesa', 'NT09'),
    (22, 'Mongolia', 'Khövsgöl', 'Mörön', 'AH06'),
    (23, 'Brasil', 'Amazonas', 'São Gabriel da Cachoeira', 'SQ19'),
    (24, 'Etiopia', 'Amhara', 'Gondar', 'MP05'),
    (25, 'Norge', 'Troms', 'Lyngen', 'EP04')
  ) AS v(nr, land, region, lokalitet, owc) ORDER BY nr
  LOOP
    SELECT stedid INTO land_id FROM sted WHERE stedstype = 'LAND' AND stedtekst = r.land;
    IF land_id IS NULL THEN
      INSERT INTO sted (stedtekst, stedstype, nasjon) VALUES (r.land, 'LAND', r.land) RETURNING stedid INTO land_id;
    END IF;
    INSERT INTO sted (stedtekst, stedstype, nasjon, region1) VALUES (r.region, 'REGION', r.land, r.region)
      RETURNING stedid INTO region_id;
    INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (region_id, land_id, 'del av');
    INSERT INTO sted (stedtekst, stedstype, nasjon, region1, region2, owc)
      VALUES (r.lokalitet, 'LOKALITET', r.land, r.region, r.lokalitet, r.owc) RETURNING stedid INTO lok_id;
    INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (lok_id, region_id, 'del av');
  END LOOP;
END
$$;

-- The storage: two buildings, each with rooms > areas > stores > shelf units
-- > sections > shelves > boxes. Boxes and moving containers carry barcodes.
DO $$
DECLARE
  bygg text[] := ARRAY['Magasinbygg Nord', 'Magasinbygg Sør'];
  b int; ro int; o int; m int; re int; se int; hy int; bo int;
  nboks int := 0;
  id_b bigint; id_r bigint; id_o bigint; id_m bigint; id_re bigint; id_s bigint; id_h bigint; id_x bigint;
  v_hid bigint; v_appid bigint;
BEGIN
  FOR b IN 1 .. array_length(bygg, 1) LOOP
    INSERT INTO sted (stedtekst, stedstype) VALUES (bygg[b], 'BYGNING') RETURNING stedid INTO id_b;
    FOR ro IN 1 .. 2 LOOP
      INSERT INTO sted (stedtekst, stedstype)
        VALUES ('Rom ' || left(split_part(bygg[b], ' ', 2), 1) || (100 + ro), 'ROM') RETURNING stedid INTO id_r;
      INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (id_r, id_b, 'del av');
      FOR o IN 1 .. 2 LOOP
        INSERT INTO sted (stedtekst, stedstype) VALUES ('Område ' || chr(64 + o), 'OMRAADE') RETURNING stedid INTO id_o;
        INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (id_o, id_r, 'del av');
        FOR m IN 1 .. 2 LOOP
          INSERT INTO sted (stedtekst, stedstype) VALUES ('Magasin ' || m, 'MAGASIN') RETURNING stedid INTO id_m;
          INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (id_m, id_o, 'del av');
          FOR re IN 1 .. 3 LOOP
            INSERT INTO sted (stedtekst, stedstype) VALUES ('Reol ' || lpad(re::text, 2, '0'), 'REOL') RETURNING stedid INTO id_re;
            INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (id_re, id_m, 'del av');
            FOR se IN 1 .. 2 LOOP
              INSERT INTO sted (stedtekst, stedstype) VALUES ('Seksjon ' || se, 'SEKSJON') RETURNING stedid INTO id_s;
              INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (id_s, id_re, 'del av');
              FOR hy IN 1 .. 4 LOOP
                INSERT INTO sted (stedtekst, stedstype) VALUES ('Hylle ' || hy, 'HYLLE') RETURNING stedid INTO id_h;
                INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (id_h, id_s, 'del av');
                FOR bo IN 1 .. 3 LOOP
                  nboks := nboks + 1;
                  INSERT INTO sted (stedtekst, stedstype) VALUES ('Boks ' || lpad(nboks::text, 5, '0'), 'BOKS')
                    RETURNING stedid INTO id_x;
                  INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (id_x, id_h, 'del av');
                END LOOP;
              END LOOP;
            END LOOP;
          END LOOP;
        END LOOP;
        -- Moving containers stand in the first area of each room.
        IF o = 1 THEN
          FOR bo IN 1 .. 2 LOOP
            INSERT INTO sted (stedtekst, stedstype)
              VALUES ('Flyttekontainer ' || left(split_part(bygg[b], ' ', 2), 1) || (100 + ro) || '-' || bo, 'FLYTTEKONTAINER')
              RETURNING stedid INTO id_x;
            INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (id_x, id_o, 'del av');
          END LOOP;
        END IF;
      END LOOP;
    END LOOP;
  END LOOP;

  -- Barcodes of boxes and containers hang on an identifier event of the place.
  FOR id_x IN SELECT stedid FROM sted WHERE stedstype IN ('BOKS', 'FLYTTEKONTAINER') ORDER BY stedid LOOP
    INSERT INTO hendelser (hendelsetype, hendelsetekst, avsluttet, dato)
      VALUES ('IDENTIFIERASSIGNMENT', 'Strekkode', '1', date '2012-03-01') RETURNING hid INTO v_hid;
    INSERT INTO appellation (app_verdi, app_type)
      VALUES ('KAV-' || lpad(id_x::text, 10, '0'), 'strekkode') RETURNING appid INTO v_appid;
    INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (id_x, v_hid, 'har hendelse');
    INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (v_hid, v_appid, 'har strekkodeid');
  END LOOP;
END
$$;

-- Literature.
DO $$
DECLARE
  r record;
  bid bigint;
BEGIN
  FOR r IN SELECT * FROM (VALUES
    (1, 'Larsen, Marit', 'Trommer og rangler', 'musikkinstrumenter i Morlend-samlingen', 'Oslo', 'Morlend museum', '1938', '212 s.', NULL, 'Musikkinstrumenter'),
    (2, 'Kristiansen, Olav', 'Fra misjonsmarken', 'gjenstander og fortellinger fra Madagaskar', 'Stavanger', 'Misjonsselskapets forlag', '1902', '340 s.', NULL, 'Madagaskar'),
    (3, 'Karlsen, Randi', 'Kurver og fletting', NULL, 'Oslo', 'Morlend museum', '1961', '96 s.', NULL, 'Flettearbeid'),
    (4, 'Holm, Kristine', 'Masker i Vest-Afrika', 'form, bruk og mening', 'Oslo', 'Fagbokforlaget Vest', '1989', '278 s.', '82-7123-045-1', 'Masker'),
    (5, 'Holm, Kristine', 'Samlingenes historie', 'Morlend museum 1857-2007', 'Oslo', 'Morlend museum', '2007', '415 s.', '978-82-90221-77-3', 'Museumshistorie'),
    (6, 'Jensen, Erik', 'Reiser i Himalaya', NULL, 'Bergen', 'Nordvest forlag', '1931', '188 s.', NULL, 'Nepal'),
    (7, 'Nilsen, Solveig', 'Lege blant inuittene', 'dagbøker fra Grønland 1934-1938', 'Tromsø', 'Polarforlaget', '1979', '254 s.', '82-90010-33-6', 'Grønland'),
    (8, 'Larsen, Marit', 'Smykker og status', NULL, 'Oslo', 'Morlend museum', '1952', '143 s.', NULL, 'Smykker'),
    (9, 'Brekke, Halvor', 'Båtbygging i Sepik', 'modeller og fullskala', 'Skien', 'Telemark trykk', '1998', '120 s.', '82-91544-12-8', 'Båter'),
    (10, 'Karlsen, Randi', 'Tekstiler fra Andes', 'veving i Peru og Bolivia', 'Oslo', 'Morlend museum', '1974', '201 s.', NULL, 'Tekstiler'),
    (11, 'Holm, Kristine', 'Konservering av organisk materiale', NULL, 'Oslo', 'Fagbokforlaget Vest', '2012', '310 s.', '978-82-450-1187-2', 'Konservering'),
    (12, 'Pedersen, Gunhild', 'Brev fra Zululand', NULL, 'Bergen', 'Vestlandsforlaget', '1911', '96 s.', NULL, 'Sør-Afrika'),
    (13, 'Vik, Torstein', 'Sjømann i Østen', 'minner fra Kina og Japan', 'Kristiansand', 'Sørlandstrykk', '1935', '176 s.', NULL, 'Øst-Asia'),
    (14, 'Fossum, Ragnhild', 'Hverdagsliv i Etiopia', NULL, 'Hamar', 'Innlandsforlaget', '1968', '158 s.', NULL, 'Etiopia'),
    (15, 'Moen, Astrid', 'Magasinrevisjon i praksis', 'erfaringer fra Morlend museum', 'Oslo', 'Morlend museum', '2016', '88 s.', '978-82-90221-91-9', 'Magasin')
  ) AS v(nr, forfatter, tittel, undertittel, sted, forlag, aar, omfang, isbn, emne) ORDER BY nr
  LOOP
    INSERT INTO bibl_litt (registrert) VALUES (date '2010-01-01' + r.nr * 40) RETURNING bibl_id INTO bid;
    INSERT INTO bibl_litt_felt (bibl_id, feltkode, lpnr_felt, ind1, ind2) VALUES
      (bid, 100, 1, '1', ' '), (bid, 245, 1, '1', '0'), (bid, 260, 1, ' ', ' '),
      (bid, 300, 1, ' ', ' '), (bid, 650, 1, ' ', '0');
    INSERT INTO bibl_litt_delfelt (bibl_id, feltkode, lpnr_felt, delfeltkode, grpnr_delfelt, delfelt_tekst) VALUES
      (bid, 100, 1, 'a', 0, r.forfatter),
      (bid, 245, 1, 'a', 0, r.tittel),
      (bid, 260, 1, 'a', 0, r.sted), (bid, 260, 1, 'b', 0, r.forlag), (bid, 260, 1, 'c', 0, r.aar),
      (bid, 300, 1, 'a', 0, r.omfang),
      (bid, 650, 1, 'a', 0, r.emne);
    IF r.undertittel IS NOT NULL THEN
      INSERT INTO bibl_litt_delfelt (bibl_id, feltkode, lpnr_felt, delfeltkode, grpnr_delfelt, delfelt_tekst)
        VALUES (bid, 245, 1, 'b', 0, r.undertittel);
    END IF;
    IF r.isbn IS NOT NULL THEN
      INSERT INTO bibl_litt_felt (bibl_id, feltkode, lpnr_felt) VALUES (bid, 20, 1);
      INSERT INTO bibl_litt_delfelt (bibl_id, feltkode, lpnr_felt, delfeltkode, delfelt_tekst)
        VALUES (bid, 20, 1, 'a', r.isbn);
    END IF;
  END LOOP;
END
$$;

-- The objects.
SELECT generate_collection(3000);
