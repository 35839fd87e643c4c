; Prints what GIMP reads from a PSD file into a text file, one fact a line.
; gimp-console swallows what Script-Fu displays and exits 0 even when a
; command fails, so the facts go to a file and a missing "end" line means
; GIMP did not get through the file.
;
;   layers N
;   layer I NAME          (bottom layer first, as in the file)
;   mode I M              (GIMP's layer mode number)
;   size I W H X Y        (drawable size and offsets)
;   pixels I V V V ...    (every pixel's channels, row by row)
;   end
(define (kvl-write-line port . items)
  (let loop ((items items) (first #t))
    (if (pair? items)
        (begin
          (if (not first) (display " " port))
          (display (car items) port)
          (loop (cdr items) #f))))
  (newline port))

(define (kvl-layer-pixels layer)
  (let ((w (car (gimp-drawable-width layer)))
        (h (car (gimp-drawable-height layer)))
        (values '()))
    (do ((y 0 (+ y 1))) ((= y h))
      (do ((x 0 (+ x 1))) ((= x w))
        (let ((pixel (cadr (gimp-drawable-get-pixel layer x y))))
          (do ((c 0 (+ c 1))) ((= c (vector-length pixel)))
            (set! values (cons (vector-ref pixel c) values))))))
    (reverse values)))

(define (kvl-read-layers in out)
  (let* ((port (open-output-file out))
         (image (car (gimp-file-load RUN-NONINTERACTIVE in in)))
         (layers (reverse (vector->list (cadr (gimp-image-get-layers image))))))
    (kvl-write-line port "layers" (length layers))
    (let loop ((layers layers) (i 0))
      (if (pair? layers)
          (let* ((layer (car layers))
                 (offsets (gimp-drawable-offsets layer)))
            (kvl-write-line port "layer" i (car (gimp-item-get-name layer)))
            (kvl-write-line port "mode" i (car (gimp-layer-get-mode layer)))
            (kvl-write-line port "size" i (car (gimp-drawable-width layer)) (car (gimp-drawable-height layer))
                            (car offsets) (cadr offsets))
            (apply kvl-write-line port "pixels" i (kvl-layer-pixels layer))
            (loop (cdr layers) (+ i 1)))))
    (kvl-write-line port "end")
    (close-output-port port)))
