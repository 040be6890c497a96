// Apache POI (Debian's libapache-poi-java) as a second program that writes and reads BIFF8
// workbooks encrypted with CryptoAPI RC4, which LibreOffice reads but does not write:
//
//   java -cp POI_CLASSPATH PoiCrypt.java encrypt IN OUT PASSWORD KEYBITS
//       IN (plain, or encrypted with Excel's default password) written to OUT encrypted with
//       CryptoAPI RC4 under PASSWORD, with a key of KEYBITS (40 to 128) bits
//   java -cp POI_CLASSPATH PoiCrypt.java dump FILE
//       the texts of FILE's first sheet (opened with Excel's default password), one row a line,
//       cells separated by tabs, for files LibreOffice cannot open (40-bit keys)

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import org.apache.poi.hssf.record.crypto.Biff8EncryptionKey;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.poifs.crypt.cryptoapi.CryptoAPIEncryptionHeader;
import org.apache.poi.ss.usermodel.DataFormatter;
import org.apache.poi.ss.usermodel.Row;
import org.apache.poi.ss.usermodel.Sheet;

public class PoiCrypt {
    static HSSFWorkbook read(byte[] bytes) throws Exception {
        return new HSSFWorkbook(new ByteArrayInputStream(bytes));
    }

    static byte[] bytesOf(HSSFWorkbook book) throws Exception {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        book.write(out);
        return out.toByteArray();
    }

    static void encrypt(String in, String out, String password, int keyBits) throws Exception {
        byte[] plain;
        try (InputStream input = new FileInputStream(in)) {
            plain = input.readAllBytes();
        }
        // Written without a password, the workbook loses any encryption it had (POI reads it
        // with the default password). Written with one, it gets a CryptoAPI FILEPASS of 40
        // bits; read back, its key size can be changed, and the next write derives the keys anew.
        Biff8EncryptionKey.setCurrentUserPassword(null);
        byte[] decrypted = bytesOf(read(plain));
        Biff8EncryptionKey.setCurrentUserPassword(password);
        HSSFWorkbook book = read(bytesOf(read(decrypted)));
        ((CryptoAPIEncryptionHeader) book.getEncryptionInfo().getHeader()).setKeySize(keyBits);
        try (OutputStream output = new FileOutputStream(out)) {
            book.write(output);
        }
    }

    static void dump(String path) throws Exception {
        PrintStream out = new PrintStream(System.out, true, StandardCharsets.UTF_8);
        DataFormatter formatter = new DataFormatter();
        try (InputStream input = new FileInputStream(path)) {
            Sheet sheet = new HSSFWorkbook(input).getSheetAt(0);
            for (int r = 0; r <= sheet.getLastRowNum(); ++r) {
                Row row = sheet.getRow(r);
                StringBuilder line = new StringBuilder();
                for (int c = 0; row != null && c < row.getLastCellNum(); ++c) {
                    if (c > 0) line.append('\t');
                    if (row.getCell(c) != null) {
                        line.append(formatter.formatCellValue(row.getCell(c)).replace("\n", "\\n"));
                    }
                }
                out.println(line);
            }
        }
    }

    public static void main(String[] args) throws Exception {
        if (args.length == 5 && args[0].equals("encrypt")) {
            encrypt(args[1], args[2], args[3], Integer.parseInt(args[4]));
        } else if (args.length == 2 && args[0].equals("dump")) {
            dump(args[1]);
        } else {
            System.err.println("usage: PoiCrypt encrypt IN OUT PASSWORD KEYBITS | dump FILE");
            System.exit(2);
        }
    }
}
